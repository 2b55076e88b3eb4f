// What the POSIX platform layer's files share among themselves, and no caller sees.
#pragma once

#include "platform/platform.h"

#include <string>
#include <sys/stat.h>

namespace platform::posix {

constexpr mode_t permission_bits = 07777;

inline file_identity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

inline file_version version_of(const struct stat& status) {
  return {identity_of(status), static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

// The folder a path names its file in.
std::string folder_of(const char* path);

// Gives a new file the access of `source`, never granting anybody more at any moment
// (access.cpp).
bool take_access_of(int descriptor, file source);

} // namespace platform::posix

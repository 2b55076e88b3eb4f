// The platform layer on POSIX systems: files, names and the console. The reads, writes and
// closes of the conversion are in platform_posix_io.cpp, so that a test build can replace them.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t permission_bits = 07777;
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

file_identity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool same_file(const file_identity& left, const file_identity& right) {
  return left.volume == right.volume && left.index == right.index;
}

// A failed check leaves the file as it was; closing a file that nothing was written to cannot
// lose data, so the close's own result does not matter.
bool refuse(int descriptor) {
  close(descriptor);
  return false;
}

// The new file of an in-place rewrite keeps the access of the one it replaces. The owner is
// changed first, since a change of owner can clear set-id bits. Only a privileged user may give a
// file away: the owner stays ours when the system refuses, and the permissions are still copied.
bool take_attributes_of(int descriptor, file source) {
  struct stat source_status;
  if (fstat(source.descriptor, &source_status) != 0) {
    return false;
  }
  if (fchown(descriptor, source_status.st_uid, source_status.st_gid) != 0 && errno != EPERM) {
    return false;
  }
  return fchmod(descriptor, source_status.st_mode & permission_bits) == 0;
}

} // namespace

bool is_path_separator(char byte) {
  return byte == '/';
}

bool open_source(const char* path, file& source, file_identity& identity) {
  int descriptor = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    return refuse(descriptor);
  }
  source.descriptor = descriptor;
  identity = identity_of(status);
  return true;
}

bool create_destination(const char* path, const file_identity& source_identity, file& destination) {
  // Not O_TRUNC: the file may turn out to be the source, or read-only, and must then stay whole.
  int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return false;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    return refuse(descriptor);
  }
  // A file with no write permission at all is read-only, also to a privileged user, who could
  // open it anyway.
  if (same_file(identity_of(status), source_identity) || (status.st_mode & write_bits) == 0) {
    return refuse(descriptor);
  }
  if (S_ISREG(status.st_mode) && status.st_size != 0 && ftruncate(descriptor, 0) != 0) {
    return refuse(descriptor);
  }
  destination.descriptor = descriptor;
  return true;
}

bool save_as(const char* path, const char* saved_path) {
  // A second name leaves the first in place, and like the rename below it never replaces.
  if (link(path, saved_path) == 0) {
    return true;
  }
  // File systems without links, and links the system does not allow, get the rename.
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != EXDEV) {
    return false;
  }
  return renameat2(AT_FDCWD, path, AT_FDCWD, saved_path, RENAME_NOREPLACE) == 0;
}

bool replace_with_new_file(const char* path, file source, file& destination) {
  // The new file is made under a name of its own in the same folder, and then takes the place
  // of `path` with one rename.
  std::string new_path = std::string(path) + ".XXXXXX";
  int descriptor = mkostemp(new_path.data(), O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  if (!take_attributes_of(descriptor, source) || rename(new_path.c_str(), path) != 0) {
    // The new file holds nothing yet; its name is all there is to take back.
    unlink(new_path.c_str());
    return refuse(descriptor);
  }
  destination.descriptor = descriptor;
  return true;
}

void write_console_text(std::string_view text) {
  // Standard output is the last place left to report anything, so its errors go unreported.
  while (!text.empty()) {
    const void* line_feed = std::memchr(text.data(), '\n', text.size());
    std::size_t before_line_feed =
        line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text.data())
                  : text.size();
    std::fwrite(text.data(), 1, before_line_feed, stdout);
    if (!line_feed) {
      return;
    }
    std::fwrite("\r\n", 1, 2, stdout);
    text.remove_prefix(before_line_feed + 1);
  }
}

} // namespace platform

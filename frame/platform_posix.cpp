// The platform layer on POSIX systems: files, names and the console. The reads, writes and
// closes of the conversion are in platform_posix_io.cpp, so that a test build can replace them.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

bool create_destination(const char* path, file source, const file_identity& source_identity,
                        bool like_source, file& destination) {
  // Not O_TRUNC: the file may turn out to be the source, or read-only, and must then stay whole.
  // A file the in-place rewrite creates starts private and gets its permissions below.
  const mode_t new_file_mode = like_source ? S_IRUSR | S_IWUSR : 0666;
  int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, new_file_mode);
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
  if (like_source && !take_attributes_of(descriptor, source)) {
    return refuse(descriptor);
  }
  destination.descriptor = descriptor;
  return true;
}

bool rename_without_replacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  // File systems without the flag get the same effect from a link, which never replaces either.
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  if (link(from, to) != 0) {
    return false;
  }
  if (unlink(from) != 0) {
    // Both names lead to the file now; take the new one back so that nothing has changed.
    unlink(to);
    return false;
  }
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

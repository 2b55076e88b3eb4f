// Files on POSIX systems: opening the source and the destination, what they are, and their
// flush to the disk.
#include "platform/posix/posix_internal.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;

// A failed check leaves the file as it was; closing a file that nothing was written to cannot
// lose data, so the close's own result does not matter.
bool refuse(int descriptor) {
  close(descriptor);
  return false;
}

} // namespace

namespace posix {

std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    return ".";
  }
  return slash == path ? "/" : std::string(path, static_cast<std::size_t>(slash - path));
}

} // namespace posix

bool open_source(const char* path, file& source) {
  int descriptor = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  struct stat status;
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    return refuse(descriptor);
  }
  source.descriptor = descriptor;
  return true;
}

bool identify(file open_file, file_identity& identity) {
  struct stat status;
  if (fstat(open_file.descriptor, &status) != 0) {
    return false;
  }
  identity = posix::identity_of(status);
  return true;
}

bool version_of(file open_file, file_version& version) {
  struct stat status;
  if (fstat(open_file.descriptor, &status) != 0) {
    return false;
  }
  version = posix::version_of(status);
  return true;
}

bool version_at(const char* path, file_version& version) {
  struct stat status;
  if (stat(path, &status) != 0) {
    return false;
  }
  version = posix::version_of(status);
  return true;
}

bool open_destination(const char* path, file& destination, bool& existed) {
  // Not O_TRUNC: the file may turn out to be the source, or read-only, and must then stay whole.
  int descriptor = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  existed = descriptor >= 0;
  if (descriptor < 0 && errno == ENOENT) {
    descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (descriptor < 0) {
    return false;
  }
  destination.descriptor = descriptor;
  return true;
}

bool names_standard_output(const char* path) {
  // /dev/stdout is a link to one of the others on Linux, and a name of its own on the BSDs.
  constexpr std::array<std::string_view, 3> names = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
  for (std::string_view name : names) {
    if (name == path) {
      return true;
    }
  }
  return false;
}

bool open_standard_output(file& destination) {
  // The usage text and the messages go through stdio's buffer; nothing is left there to come
  // after the conversion. Its errors are ignored, as all of standard output's are.
  std::fflush(stdout);
  int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    return false; // standard output is closed
  }
  destination.descriptor = descriptor;
  return true;
}

bool is_read_only(file open_file) {
  struct stat status;
  return fstat(open_file.descriptor, &status) != 0 || (status.st_mode & write_bits) == 0;
}

bool empty_file(file open_file) {
  struct stat status;
  if (fstat(open_file.descriptor, &status) != 0) {
    return false;
  }
  return !S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(open_file.descriptor, 0) == 0;
}

kind_of_file kind_of(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || S_ISDIR(status.st_mode)) {
    return kind_of_file::none;
  }
  return S_ISREG(status.st_mode) ? kind_of_file::regular : kind_of_file::other;
}

bool flush_to_disk(file open_file) {
  // A device or a pipe has no disk to wait for.
  return fsync(open_file.descriptor) == 0 || errno == EINVAL;
}

} // namespace platform

// The platform layer on POSIX systems: files, names and the console. The reads, writes and
// closes of the conversion are in platform_posix_io.cpp, so that a test build can replace them.
#include "platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t permission_bits = 07777;
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t group_bits = S_IRWXG;

// The access list of a file, as Linux stores it: a 4-byte header, then entries of a 2-byte tag,
// 2-byte permissions and a 4-byte id. A list too long for the buffer cannot be copied.
constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr std::size_t access_list_capacity = 4096;
constexpr std::size_t access_list_header = 4;
constexpr std::size_t access_list_entry = 8;
constexpr unsigned access_list_group_tag = 0x04;

file_identity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A failed check leaves the file as it was; closing a file that nothing was written to cannot
// lose data, so the close's own result does not matter.
bool refuse(int descriptor) {
  close(descriptor);
  return false;
}

// The folder a path names its file in.
std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    return ".";
  }
  return slash == path ? "/" : std::string(path, static_cast<std::size_t>(slash - path));
}

// The permissions of the group entry of an access list, or all of them when it has none.
mode_t group_entry_of(const char* list, std::size_t size) {
  for (std::size_t at = access_list_header; at + access_list_entry <= size;
       at += access_list_entry) {
    unsigned char tag[2];
    unsigned char permissions[2];
    std::memcpy(tag, list + at, 2);
    std::memcpy(permissions, list + at + 2, 2);
    if ((tag[0] | tag[1] << 8) == access_list_group_tag) {
      return static_cast<mode_t>((permissions[0] & 07) << 3);
    }
  }
  return group_bits;
}

// Gives the new file `mode`. A file system without permissions (FAT) refuses to change them; the
// mode it gives every file is then fine when it grants nothing more than `mode` does.
bool set_mode(int descriptor, mode_t mode) {
  if (fchmod(descriptor, mode) == 0) {
    return true;
  }
  struct stat status;
  return fstat(descriptor, &status) == 0 && (status.st_mode & permission_bits & ~mode) == 0;
}

// The new file of an in-place rewrite gets the access of the one it replaces, and grants nobody
// more. The owner is changed first, since a change of owner can clear set-id bits. Only a
// privileged user may give a file away, and only a member of a group may give a file to it:
// whatever the system refuses, for whatever reason, is left as it is, and the permissions are
// narrowed to what the old file granted those it now reaches.
bool take_access_of(int descriptor, file source) {
  struct stat source_status;
  if (fstat(source.descriptor, &source_status) != 0) {
    return false;
  }
  bool owner_kept = fchown(descriptor, source_status.st_uid, source_status.st_gid) == 0;
  bool group_kept =
      owner_kept || fchown(descriptor, static_cast<uid_t>(-1), source_status.st_gid) == 0;
  mode_t mode = source_status.st_mode & permission_bits;
  if (!owner_kept) {
    mode &= static_cast<mode_t>(~S_ISUID);
  }
  if (!group_kept) {
    // The file's group is now one that the old file reached only through its other bits.
    mode = (mode & static_cast<mode_t>(~(S_ISGID | group_bits))) |
           (mode & group_bits & (mode & S_IRWXO) << 3);
  }
  if (!set_mode(descriptor, mode)) {
    return false;
  }
  if (!group_kept) {
    return true; // the old list's entries were about another group
  }
  std::array<char, access_list_capacity> list;
  ssize_t size = fgetxattr(source.descriptor, access_list_attribute, list.data(), list.size());
  if (size < 0) {
    // No list (or no lists on this system) leaves the permissions as the whole of the access; a
    // list too long to read is narrowed to like the one that cannot be copied.
    return errno != ERANGE || set_mode(descriptor, mode & ~group_bits);
  }
  auto list_size = static_cast<std::size_t>(size);
  if (fsetxattr(descriptor, access_list_attribute, list.data(), list_size, 0) == 0) {
    return true;
  }
  // Without the list, the group bits of the mode, which were its mask, would reach the whole
  // group: they get no more than the list's group entry gave.
  return set_mode(descriptor, mode & ~(group_bits & ~group_entry_of(list.data(), list_size)));
}

// Whether the file system marks the file as one whose names cannot be removed or replaced.
bool is_append_only_or_immutable(const char* path, int open_flags) {
  int descriptor = open(path, open_flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    return false; // nothing to say: what follows fails on its own
  }
  int flags = 0;
  bool marked = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(descriptor);
  return marked;
}

// Whether a new file may later take the name `path` and a second name may be removed again: not
// in an append-only folder, not over an append-only file, and in a sticky folder only where the
// file or the folder is ours (a privileged user may anyway). Found out before anything changes,
// since a second name that cannot be removed would stay behind.
bool may_replace(const char* path) {
  std::string folder = folder_of(path);
  struct stat folder_status;
  struct stat file_status;
  if (stat(folder.c_str(), &folder_status) != 0 || stat(path, &file_status) != 0) {
    return false;
  }
  uid_t user = geteuid();
  if ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && user != file_status.st_uid &&
      user != folder_status.st_uid) {
    return false;
  }
  return !is_append_only_or_immutable(folder.c_str(), O_RDONLY | O_DIRECTORY) &&
         !is_append_only_or_immutable(path, O_RDONLY);
}

// Renames without replacing an existing `to`. Where the file system cannot refuse to replace,
// the name is reserved with an exclusive create, which fails when it exists, and the rename goes
// onto that reservation.
bool rename_without_replacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return false;
  }
  int reservation = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (reservation < 0) {
    return false;
  }
  close(reservation); // empty: nothing to lose
  if (rename(from, to) == 0) {
    return true;
  }
  unlink(to);
  return false;
}

// The signals that end a run at the user's wish; held back while a temporary name exists, so
// that it never stays behind.
sigset_t interruptions() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

} // namespace

bool is_path_separator(char byte) {
  return byte == '/';
}

std::vector<std::string> command_line_arguments(int argument_count, const char* const* arguments) {
  return {arguments, arguments + argument_count};
}

std::string long_name_of(const std::string& path) {
  return path; // a name here has no other, shorter form
}

std::string path_for_message(std::string_view path) {
  return std::string(path); // names are bytes here, printed as they are
}

void prepare_process() {
  // Standard output's errors are ignored, and a destination's are reported by the status.
  signal(SIGPIPE, SIG_IGN);
}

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
  identity = identity_of(status);
  return true;
}

bool open_destination(const char* path, file& destination, bool& existed) {
  struct stat before;
  existed = stat(path, &before) == 0;
  // Not O_TRUNC: the file may turn out to be the source, or read-only, and must then stay whole.
  int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return false;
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

bool save_as(const char* path, const char* saved_path, save_method& method) {
  if (!may_replace(path)) {
    return false;
  }
  // A second name leaves the first in place, and like the rename below it never replaces.
  if (link(path, saved_path) == 0) {
    method = save_method::second_name;
    return true;
  }
  // File systems without links, and links the system does not allow, get the rename.
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != EXDEV) {
    return false;
  }
  method = save_method::renamed;
  return rename_without_replacing(path, saved_path);
}

void undo_save(const char* path, const char* saved_path, save_method method) {
  // Nothing is left to report a failure to: the set-up has failed already, and the original is
  // under its saved name whatever happens here.
  if (method == save_method::second_name) {
    unlink(saved_path);
  } else {
    rename_without_replacing(saved_path, path);
  }
}

bool replace_with_new_file(const char* path, const char* /*saved_path*/, file& source,
                           file& destination) {
  // The new file is made under a short name of its own in the same folder, so that it fits
  // wherever the given name does, and then takes the place of `path` with one rename.
  std::string new_path = folder_of(path) + "/.spool-XXXXXX";
  sigset_t held = interruptions();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &held, &previous);
  int descriptor = mkostemp(new_path.data(), O_CLOEXEC);
  bool placed =
      descriptor >= 0 && take_access_of(descriptor, source) && rename(new_path.c_str(), path) == 0;
  if (!placed && descriptor >= 0) {
    // The new file holds nothing yet; its name is all there is to take back.
    unlink(new_path.c_str());
    close(descriptor);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (placed) {
    destination.descriptor = descriptor;
  }
  return placed;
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

// A drive for the tests of the Windows programs under Wine: a FUSE file system that passes every
// call through to a folder on a file system that keeps user extended attributes (Wine keeps the
// hidden and system marks in user.DOSATTRIB, and read-only in the mode), except that it may
// refuse every hard link, as a drive without links does, and may refuse the first renames onto a
// name, as Windows does while another program holds the file. Built for the machine that runs Wine,
// not for Windows.
//   held_rename_fs [--no-links] [--held=PATH:COUNT:ERROR]... BACKING_FOLDER MOUNT_POINT
//                  [FUSE OPTIONS]
// --no-links: every link fails with EPERM, as a FAT drive's do under Linux.
// --held=PATH:COUNT:ERROR: the first COUNT renames onto PATH (from the drive's root,
// "/CASE/FOO.ENV") fail with ERROR, later ones go through. ERROR is EACCES, which Wine reports as
// access denied, EBUSY, a lock violation, or ETXTBSY, a sharing violation: the three ways Windows
// refuses the move of a file that another program holds.
// Ends with 2 on a bad command line, with 3 when the backing folder keeps no user extended
// attributes.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int max_held_names = 16;

struct held_name {
  char path[PATH_MAX];
  long refusals_left;
  int error;
};

// What the file system was asked to do, given to every call through FUSE's context. The calls
// come on one thread (-s), so the counts need no lock.
struct drive_settings {
  char backing[PATH_MAX];
  bool no_links = false;
  held_name held[max_held_names];
  int held_count = 0;
};

drive_settings& settings() {
  return *static_cast<drive_settings*>(fuse_get_context()->private_data);
}

// The path in the backing folder of a path of the drive, which begins with "/".
struct backing_name {
  char path[PATH_MAX];
  bool fits;
};

backing_name backing_of(const char* path) {
  backing_name full;
  int length = std::snprintf(full.path, sizeof full.path, "%s%s", settings().backing, path);
  full.fits = length > 0 && static_cast<std::size_t>(length) < sizeof full.path;
  return full;
}

// Calls `call` with the path in the backing folder of a path of the drive.
template <class system_call>
int on_backing(const char* path, system_call call) {
  backing_name full = backing_of(path);
  return full.fits ? call(full.path) : -ENAMETOOLONG;
}

// The same with two paths of the drive.
template <class system_call>
int on_backing(const char* from, const char* to, system_call call) {
  backing_name full_from = backing_of(from);
  backing_name full_to = backing_of(to);
  return full_from.fits && full_to.fits ? call(full_from.path, full_to.path) : -ENAMETOOLONG;
}

// The result of a call that sets errno on failure, as FUSE takes it.
int result_of(int result) {
  return result < 0 ? -errno : 0;
}

// The same for a call that gives a count of bytes.
int length_of(ssize_t length) {
  return length < 0 ? -errno : static_cast<int>(length);
}

// The same for a call that opens a file, which FUSE's later calls of the file are given.
int opened(int descriptor, fuse_file_info* file) {
  if (descriptor < 0) {
    return -errno;
  }
  file->fh = static_cast<std::uint64_t>(descriptor);
  return 0;
}

void* start(fuse_conn_info* /*connection*/, fuse_config* config) {
  // Inode numbers as the backing folder has them, so that two links of a file are one file, and
  // nothing cached: every call comes here, as the names change under the programs.
  config->use_ino = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

int get_attributes(const char* path, struct stat* status, fuse_file_info* file) {
  if (file != nullptr) {
    return result_of(fstat(static_cast<int>(file->fh), status));
  }
  return on_backing(path, [&](const char* full) { return result_of(lstat(full, status)); });
}

int access_of(const char* path, int mode) {
  return on_backing(path, [&](const char* full) { return result_of(access(full, mode)); });
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
                fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  return on_backing(path, [&](const char* full) {
    DIR* folder = opendir(full);
    if (folder == nullptr) {
      return -errno;
    }
    while (dirent* entry = readdir(folder)) {
      struct stat status {};
      status.st_ino = entry->d_ino;
      status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
      if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
        break;
      }
    }
    closedir(folder);
    return 0;
  });
}

int make_folder(const char* path, mode_t mode) {
  return on_backing(path, [&](const char* full) { return result_of(mkdir(full, mode)); });
}

int remove_folder(const char* path) {
  return on_backing(path, [&](const char* full) { return result_of(rmdir(full)); });
}

int remove_name(const char* path) {
  return on_backing(path, [&](const char* full) { return result_of(unlink(full)); });
}

int make_link(const char* from, const char* to) {
  if (settings().no_links) {
    return -EPERM;
  }
  return on_backing(from, to, [](const char* full_from, const char* full_to) {
    return result_of(link(full_from, full_to));
  });
}

int make_symbolic_link(const char* target, const char* path) {
  return on_backing(path, [&](const char* full) { return result_of(symlink(target, full)); });
}

int read_link(const char* path, char* buffer, std::size_t size) {
  return on_backing(path, [&](const char* full) {
    ssize_t length = readlink(full, buffer, size - 1);
    if (length < 0) {
      return -errno;
    }
    buffer[length] = '\0';
    return 0;
  });
}

int rename_file(const char* from, const char* to, unsigned int flags) {
  for (int at = 0; at < settings().held_count; ++at) {
    held_name& held = settings().held[at];
    if (std::strcmp(held.path, to) == 0 && held.refusals_left > 0) {
      --held.refusals_left;
      return -held.error;
    }
  }
  return on_backing(from, to, [&](const char* full_from, const char* full_to) {
    return result_of(renameat2(AT_FDCWD, full_from, AT_FDCWD, full_to, flags));
  });
}

int change_mode(const char* path, mode_t mode, fuse_file_info* file) {
  if (file != nullptr) {
    return result_of(fchmod(static_cast<int>(file->fh), mode));
  }
  return on_backing(path, [&](const char* full) { return result_of(chmod(full, mode)); });
}

int change_owner(const char* path, uid_t owner, gid_t group, fuse_file_info* file) {
  if (file != nullptr) {
    return result_of(fchown(static_cast<int>(file->fh), owner, group));
  }
  return on_backing(path, [&](const char* full) { return result_of(lchown(full, owner, group)); });
}

int truncate_file(const char* path, off_t size, fuse_file_info* file) {
  if (file != nullptr) {
    return result_of(ftruncate(static_cast<int>(file->fh), size));
  }
  return on_backing(path, [&](const char* full) { return result_of(truncate(full, size)); });
}

int set_times(const char* path, const timespec times[2], fuse_file_info* file) {
  if (file != nullptr) {
    return result_of(futimens(static_cast<int>(file->fh), times));
  }
  return on_backing(path, [&](const char* full) {
    return result_of(utimensat(AT_FDCWD, full, times, AT_SYMLINK_NOFOLLOW));
  });
}

int create_file(const char* path, mode_t mode, fuse_file_info* file) {
  return on_backing(path,
                    [&](const char* full) { return opened(open(full, file->flags, mode), file); });
}

int open_file(const char* path, fuse_file_info* file) {
  return on_backing(path, [&](const char* full) { return opened(open(full, file->flags), file); });
}

int read_file(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
              fuse_file_info* file) {
  return length_of(pread(static_cast<int>(file->fh), buffer, size, offset));
}

int write_file(const char* /*path*/, const char* buffer, std::size_t size, off_t offset,
               fuse_file_info* file) {
  return length_of(pwrite(static_cast<int>(file->fh), buffer, size, offset));
}

int drive_status(const char* path, struct statvfs* status) {
  return on_backing(path, [&](const char* full) { return result_of(statvfs(full, status)); });
}

int release_file(const char* /*path*/, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int flush_file(const char* /*path*/, int data_only, fuse_file_info* file) {
  int descriptor = static_cast<int>(file->fh);
  return result_of(data_only != 0 ? fdatasync(descriptor) : fsync(descriptor));
}

int set_extended_attribute(const char* path, const char* name, const char* value, std::size_t size,
                           int flags) {
  return on_backing(
      path, [&](const char* full) { return result_of(lsetxattr(full, name, value, size, flags)); });
}

int get_extended_attribute(const char* path, const char* name, char* value, std::size_t size) {
  return on_backing(
      path, [&](const char* full) { return length_of(lgetxattr(full, name, value, size)); });
}

int list_extended_attributes(const char* path, char* list, std::size_t size) {
  return on_backing(path,
                    [&](const char* full) { return length_of(llistxattr(full, list, size)); });
}

int remove_extended_attribute(const char* path, const char* name) {
  return on_backing(path, [&](const char* full) { return result_of(lremovexattr(full, name)); });
}

fuse_operations drive_operations() {
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readlink = read_link;
  operations.mkdir = make_folder;
  operations.unlink = remove_name;
  operations.rmdir = remove_folder;
  operations.symlink = make_symbolic_link;
  operations.rename = rename_file;
  operations.link = make_link;
  operations.chmod = change_mode;
  operations.chown = change_owner;
  operations.truncate = truncate_file;
  operations.open = open_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.statfs = drive_status;
  operations.release = release_file;
  operations.fsync = flush_file;
  operations.setxattr = set_extended_attribute;
  operations.getxattr = get_extended_attribute;
  operations.listxattr = list_extended_attributes;
  operations.removexattr = remove_extended_attribute;
  operations.readdir = read_folder;
  operations.init = start;
  operations.access = access_of;
  operations.create = create_file;
  operations.utimens = set_times;
  return operations;
}

// The error numbers a held name may be refused with, by name; 0 for another name.
int error_named(const char* name) {
  if (std::strcmp(name, "EACCES") == 0) {
    return EACCES;
  }
  if (std::strcmp(name, "EBUSY") == 0) {
    return EBUSY;
  }
  if (std::strcmp(name, "ETXTBSY") == 0) {
    return ETXTBSY;
  }
  return 0;
}

// Reads "--held=PATH:COUNT:ERROR" into `held`; false when it is not of that form. A path of the
// drive has no colon: the names are Windows names.
bool read_held_name(const char* option, held_name& held) {
  const char* colon = std::strchr(option, ':');
  if (colon == nullptr || option[0] != '/' ||
      static_cast<std::size_t>(colon - option) >= sizeof held.path) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  held.refusals_left = std::strtol(colon + 1, &end, 10);
  if (errno != 0 || end == colon + 1 || *end != ':' || held.refusals_left < 0) {
    return false;
  }
  held.error = error_named(end + 1);
  std::memcpy(held.path, option, static_cast<std::size_t>(colon - option));
  held.path[colon - option] = '\0';
  return held.error != 0;
}

// Whether the folder keeps a user extended attribute, as Wine's marks need.
bool keeps_user_attributes(const char* folder) {
  const char name[] = "user.held_rename_fs";
  if (setxattr(folder, name, "1", 1, 0) != 0) {
    return false;
  }
  removexattr(folder, name);
  return true;
}

} // namespace

int main(int argument_count, char** arguments) {
  drive_settings given; // the file system runs inside this call, and its calls reach it by context
  int at = 1;
  for (; at < argument_count && std::strncmp(arguments[at], "--", 2) == 0; ++at) {
    const char* option = arguments[at];
    if (std::strcmp(option, "--no-links") == 0) {
      given.no_links = true;
    } else if (std::strncmp(option, "--held=", 7) == 0 && given.held_count < max_held_names &&
               read_held_name(option + 7, given.held[given.held_count])) {
      ++given.held_count;
    } else {
      std::fprintf(stderr, "held_rename_fs: bad option %s\n", option);
      return 2;
    }
  }
  if (argument_count - at < 2) {
    std::fputs("usage: held_rename_fs [--no-links] [--held=PATH:COUNT:ERROR]... BACKING_FOLDER "
               "MOUNT_POINT [FUSE OPTIONS]\n",
               stderr);
    return 2;
  }
  // The file system leaves its start folder once mounted: the backing folder is taken whole.
  if (realpath(arguments[at], given.backing) == nullptr) {
    std::perror(arguments[at]);
    return 2;
  }
  if (!keeps_user_attributes(given.backing)) {
    std::fprintf(stderr, "held_rename_fs: %s keeps no user extended attributes\n", given.backing);
    return 3;
  }
  // FUSE gets its own arguments: the program's name, the mount point, one thread, and the rest.
  char single_thread[] = "-s";
  char* fuse_arguments[64];
  int fuse_count = 0;
  fuse_arguments[fuse_count++] = arguments[0];
  fuse_arguments[fuse_count++] = arguments[at + 1];
  fuse_arguments[fuse_count++] = single_thread;
  for (int rest = at + 2; rest < argument_count && fuse_count < 63; ++rest) {
    fuse_arguments[fuse_count++] = arguments[rest];
  }
  fuse_arguments[fuse_count] = nullptr;
  fuse_operations operations = drive_operations();
  return fuse_main(fuse_count, fuse_arguments, &operations, &given);
}

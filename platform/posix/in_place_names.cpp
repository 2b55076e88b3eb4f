// The names of an in-place rewrite on POSIX systems: the original's hard link under its saved
// name, the new file beside it, and the renames that put the new file in place or undo the rest.
#include "platform/posix/posix_internal.h"
#include "platform_posix_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#if SPOOL_HAVE_INODE_FLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace platform {
namespace {

using posix::folder_of;
using posix::permission_bits;
using posix::take_access_of;

// Whether the file system marks the file as one whose names cannot be removed or replaced. A
// system without such marks has no such files.
bool is_append_only_or_immutable([[maybe_unused]] const char* path,
                                 [[maybe_unused]] int open_flags) {
#if SPOOL_HAVE_INODE_FLAGS
  int descriptor = open(path, open_flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    return false; // nothing to say: what follows fails on its own
  }
  int flags = 0;
  bool marked = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(descriptor);
  return marked;
#elif SPOOL_HAVE_STAT_FLAGS
  struct stat status;
  unsigned long marks = UF_APPEND | UF_IMMUTABLE;
#ifdef SF_APPEND
  marks |= SF_APPEND | SF_IMMUTABLE;
#endif
  return stat(path, &status) == 0 && (status.st_flags & marks) != 0;
#else
  return false;
#endif
}

// Whether a new file may later take the name `path` and a hard link may be removed again: not
// in an append-only folder, not over an append-only file, and in a sticky folder only where the
// file or the folder is ours (a privileged user may anyway). Found out before anything changes,
// since a hard link that cannot be removed would stay behind.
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

// Whether a link failed because the system makes none here, rather than for the names.
bool links_refused(int error) {
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV ||
         error == ENOSYS;
}

// Makes an empty file that takes the name `path` for a later rename onto it; fails with EEXIST
// where a file has it.
bool reserve(const char* path) {
  int reservation = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (reservation < 0) {
    return false;
  }
  close(reservation); // empty: nothing to lose
  return true;
}

#if SPOOL_HAVE_RENAMEAT2
// Whether a call failed because the file system cannot do what was asked, rather than for the
// names given.
bool refused_by_file_system(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
#endif

// Renames without replacing an existing `to`, which fails with EEXIST: only where the file got
// no hard link, since links never replace. Where the system has no such rename, or the file
// system cannot refuse to replace, the name is reserved with an exclusive create, which fails
// when it exists, and the rename goes onto that reservation.
bool rename_without_replacing(const char* from, const char* to) {
#if SPOOL_HAVE_RENAMEAT2
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (!refused_by_file_system(errno)) {
    return false;
  }
#endif
  if (!reserve(to)) {
    return false;
  }
  if (rename(from, to) == 0) {
    return true;
  }
  int error = errno;
  unlink(to);
  errno = error;
  return false;
}

// Where the file system swaps two names in one step: the saved name is reserved, the new file
// and the original swap their names, so that `path` always names one of them, and the original
// takes the reservation's place. Returns no placing where the file system cannot swap, and
// nothing was changed.
std::optional<placing> swap_into_place([[maybe_unused]] const new_file& created,
                                       [[maybe_unused]] const char* path,
                                       [[maybe_unused]] const char* saved_path) {
#if SPOOL_HAVE_RENAMEAT2
  const char* temporary_path = created.path.c_str();
  if (!reserve(saved_path)) {
    return errno == EEXIST ? placing::saved_name_taken : placing::failed;
  }
  if (renameat2(AT_FDCWD, temporary_path, AT_FDCWD, path, RENAME_EXCHANGE) != 0) {
    int error = errno;
    unlink(saved_path); // the reservation, which holds nothing
    errno = error;
    if (refused_by_file_system(error)) {
      return std::nullopt;
    }
    return placing::failed;
  }
  // The given name holds the conversion, the temporary name the original.
  if (rename(temporary_path, saved_path) == 0) {
    return placing::done;
  }
  int error = errno;
  if (renameat2(AT_FDCWD, temporary_path, AT_FDCWD, path, RENAME_EXCHANGE) != 0) {
    unlink(saved_path);
    errno = error;
    return placing::original_under_temporary_name;
  }
  unlink(saved_path);
  errno = error;
  return placing::failed;
#else
  return std::nullopt;
#endif
}

// Where names cannot be swapped: the original takes the saved name, never replacing a file
// there, and the new file the given name right after; the given name is missing in between, and
// nothing else runs there. A failure of the second rename puts the original back, replacing
// nothing but a name that was its own a moment ago, so that a failure or a kill there never
// leaves the name to an empty reservation.
placing rename_into_place(const new_file& created, const char* path, const char* saved_path) {
  if (!rename_without_replacing(path, saved_path)) {
    // The given name missing: another run is between these two renames of its own.
    return errno == EEXIST || errno == ENOENT ? placing::saved_name_taken : placing::failed;
  }
  if (rename(created.path.c_str(), path) == 0) {
    return placing::done;
  }
  int error = errno;
  bool put_back = rename(saved_path, path) == 0;
  errno = error;
  return put_back ? placing::failed : placing::original_under_saved_name;
}

// The folder of `path` is written to the disk, so that a change of its names lasts.
void flush_folder_of(const char* path) {
  int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder); // only read: nothing to lose
  }
}
} // namespace

bool save_as(const char* path, const char* saved_path, save_method& method) {
  if (!may_replace(path)) {
    return false;
  }
  // A hard link leaves the first name in place, and never replaces an existing file.
  if (link(path, saved_path) == 0) {
    method = save_method::hard_link;
    return true;
  }
  // File systems without links, and links the system does not allow (another user's file, where
  // links are protected), get a rename at the end; until then the saved name must stay free,
  // and the rename itself never replaces a file that took it meanwhile.
  if (!links_refused(errno)) {
    return false;
  }
  struct stat status;
  if (lstat(saved_path, &status) == 0 || errno != ENOENT) {
    return false;
  }
  method = save_method::rename_at_end;
  return true;
}

void undo_save(const char* /*path*/, const char* saved_path, save_method method) {
  // Nothing is left to report a failure to: the run has failed already, and the original is
  // under its first name whatever happens here. A rename at the end was not made yet.
  if (method == save_method::hard_link) {
    unlink(saved_path);
  }
}

bool create_beside(const char* path, file source, new_file& created) {
  // A short name of its own in the same folder, so that it fits wherever the given name does,
  // and the last rename stays within one file system.
  created.path = folder_of(path) + "/.spool-XXXXXX";
#if SPOOL_HAVE_MKOSTEMP
  int descriptor = mkostemp(created.path.data(), O_CLOEXEC);
#else
  int descriptor = mkstemp(created.path.data()); // open across an exec, but the program runs none
#endif
  if (descriptor < 0) {
    return false;
  }
  if (!take_access_of(descriptor, source)) {
    // The new file holds nothing yet; its name is all there is to undo.
    unlink(created.path.c_str());
    close(descriptor);
    return false;
  }
  struct stat status;
  if (fstat(descriptor, &status) == 0 && (status.st_mode & (S_ISUID | S_ISGID)) != 0) {
    created.mode_after_writing = status.st_mode & permission_bits;
  }
  created.destination.descriptor = descriptor;
  return true;
}

void remove_new_file(const new_file& created) {
  // The run has failed already; a name left behind is the user's to remove, and the README says
  // how to know it.
  unlink(created.path.c_str());
}

placing put_in_place(const new_file& created, const char* path, const char* saved_path,
                     save_method method) {
  // A set-id bit that the writes cleared: without it the file grants less, never more, so a
  // system that refuses it now is no reason to undo the rewrite.
  if (created.mode_after_writing != 0) {
    chmod(created.path.c_str(), static_cast<mode_t>(created.mode_after_writing));
  }
  placing placed = placing::failed;
  if (method == save_method::hard_link) {
    placed = rename(created.path.c_str(), path) == 0 ? placing::done : placing::failed;
  } else {
    std::optional<placing> swapped = swap_into_place(created, path, saved_path);
    placed = swapped ? *swapped : rename_into_place(created, path, saved_path);
  }
  if (placed != placing::done) {
    return placed;
  }
  // The new file's bytes are on the disk already, so whichever name a power cut leaves, it names
  // a whole file: a folder that cannot be flushed is no reason to undo a complete rewrite.
  flush_folder_of(path);
  return placing::done;
}

} // namespace platform

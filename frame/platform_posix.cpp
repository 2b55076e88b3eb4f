// The platform layer on POSIX systems: files, names and the console. The reads, writes and
// closes of the conversion are in platform_posix_io.cpp, so that a test build can replace them.
// What goes beyond POSIX.1-2008 is used where the build found it (platform_posix_config.h), each
// with a POSIX form that keeps the same promise.
#include "platform.h"
#include "platform_posix_config.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#if SPOOL_HAVE_INODE_FLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#if SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
#include <sys/xattr.h>
#endif

namespace platform {
namespace {

constexpr mode_t permission_bits = 07777;
constexpr mode_t write_bits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t group_bits = S_IRWXG;

file_identity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

file_version version_of(const struct stat& status) {
  return {identity_of(status), static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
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

// The group and other bits a file without an access list gets, where its group is not the old
// file's: the old group's members now meet the other bits, and the new group's may have been
// others before. Each gets what both granted; a set-group-id bit belongs to the old group.
mode_t narrowed_for_another_group(mode_t mode) {
  mode_t group_and_other = (mode >> 3) & mode & S_IRWXO;
  return (mode & ~(S_ISGID | group_bits | S_IRWXO)) | group_and_other << 3 | group_and_other;
}

#if SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
// The access list of a file, as Linux stores it: a 4-byte header, then entries of a 2-byte tag,
// 2-byte permissions and a 4-byte id. A list too long for the buffer cannot be copied.
constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr std::size_t access_list_capacity = 4096;
constexpr std::size_t access_list_header = 4;
constexpr std::size_t access_list_entry = 8;
constexpr unsigned access_list_named_user_tag = 0x02;
constexpr unsigned access_list_group_tag = 0x04;
constexpr unsigned access_list_named_group_tag = 0x08;
constexpr unsigned access_list_mask_tag = 0x10;

// The mode of a file that takes the access of one with the access list `list` without taking the
// list: whoever the list names, a user or a group, is left among the group or the others, and so
// the group bits get no more than the list's group entry and named entries gave, each within the
// mask, and the other bits no more than the named entries. An entry that shuts a user out then
// shuts out all of them.
mode_t narrowed_by_list(mode_t mode, const char* list, std::size_t size) {
  mode_t mask = S_IRWXO;
  mode_t group_entry = S_IRWXO;
  mode_t named_entries = S_IRWXO;
  for (std::size_t at = access_list_header; at + access_list_entry <= size;
       at += access_list_entry) {
    unsigned char entry[4];
    std::memcpy(entry, list + at, sizeof entry);
    auto tag = static_cast<unsigned>(entry[0] | entry[1] << 8);
    auto permissions = static_cast<mode_t>(entry[2] & S_IRWXO);
    if (tag == access_list_mask_tag) {
      mask = permissions;
    } else if (tag == access_list_group_tag) {
      group_entry = permissions;
    } else if (tag == access_list_named_user_tag || tag == access_list_named_group_tag) {
      named_entries &= permissions;
    }
  }
  mode_t group = group_entry & named_entries & mask;
  mode_t other = named_entries & mask;
  return (mode & ~(group_bits | S_IRWXO)) | (mode & group << 3) | (mode & other);
}
#endif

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
// more, at any moment: it was made for its owner alone, and is opened to others step by step,
// each step narrower than the old file or as wide. So the owner and group come first (a change of
// owner also clears set-id bits), then the access list, which sets the permissions with it, and
// last the permissions themselves with the set-id bits. A mode set before the list would open the
// file to the list's mask for a moment, and a folder's default entries, which the new file gets
// when it is made, to its named users.
//
// Only a privileged user may give a file away, and only a member of a group may give a file to
// it: whatever the system refuses, for whatever reason, is left as it is, and the permissions are
// narrowed to what the old file granted those they now reach.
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
    mode = narrowed_for_another_group(mode);
  }
#if !SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
  // A system with no way to read an access list: its permissions are the whole of the access.
  return set_mode(descriptor, mode);
#else
  std::array<char, access_list_capacity> list;
  ssize_t size = fgetxattr(source.descriptor, access_list_attribute, list.data(), list.size());
  bool has_no_list = size < 0 && (errno == ENODATA || errno == ENOTSUP);
  // The old list's entries are about the old group: a file of another group gets none of them.
  if (size >= 0 && group_kept &&
      fsetxattr(descriptor, access_list_attribute, list.data(), static_cast<std::size_t>(size),
                0) == 0) {
    // The list has set the permissions already, to the bits of `mode`.
    return set_mode(descriptor, mode);
  }
  if (size >= 0) {
    mode = narrowed_by_list(mode, list.data(), static_cast<std::size_t>(size));
  } else if (!has_no_list) {
    // A list that cannot be read (too long, an I/O error, no memory) may shut out anybody but
    // the owner.
    mode &= ~(group_bits | S_IRWXO);
  }
  // The mode is then the whole of the access. The new file may have entries of its own, from the
  // folder's default list, which would let in users the old file shut out.
  if (fremovexattr(descriptor, access_list_attribute) != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return false;
  }
  return set_mode(descriptor, mode);
#endif
}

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
// no second name, since links never replace. Where the system has no such rename, or the file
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

// Whether a signal's default is to end the program: every signal but those whose default is to
// be ignored, to stop the program or to continue it.
bool default_ends_program(int signal_number) {
  switch (signal_number) {
  case SIGCHLD:
  case SIGCONT:
  case SIGSTOP:
  case SIGTSTP:
  case SIGTTIN:
  case SIGTTOU:
  case SIGURG:
#ifdef SIGWINCH
  case SIGWINCH:
#endif
#ifdef SIGINFO
  case SIGINFO:
#endif
    return false;
  default:
    return true;
  }
}

// The signals a run takes back at before it ends: every signal whose default ends the program,
// those a user or a system sends, timers, limits, and those other programs send, but SIGKILL,
// which nothing can catch, SIGPIPE and SIGXFSZ, which are ignored instead (prepare_process), and
// those of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL), after which nothing is
// safe to run.
bool is_interruption(int signal_number) {
  switch (signal_number) {
  case SIGKILL:
  case SIGPIPE:
  case SIGXFSZ:
  case SIGSEGV:
  case SIGBUS:
  case SIGFPE:
  case SIGILL:
    return false;
  default:
    return default_ends_program(signal_number);
  }
}

// Every number the system may give a signal, from 1 up: some are no signal here, or one the C
// library keeps for itself, which sigaction refuses.
constexpr int signal_number_limit = NSIG;

// A signal handler is given no context: what it is to call is kept here, and so are the signals
// it handles (those neither ignored nor blocked when the program started), set once before any
// handler is installed.
void (*volatile take_back_at_interruption)() = nullptr;
sigset_t handled_signals;

// Takes back what the run has done, then ends the program by the same signal, so that its caller
// sees the interruption. Every handled signal is held while the handler runs, so that a second
// one cannot cut the take-back short: the raise takes effect once the handler has returned and
// the default action is back.
void end_by_interruption(int signal_number) {
  take_back_at_interruption();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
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
  // Standard output's errors are ignored, and a destination's are reported by the status: a
  // closed pipe is EPIPE, and a file that reaches the size limit EFBIG, as a full disk is ENOSPC.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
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

bool version_of(file open_file, file_version& version) {
  struct stat status;
  if (fstat(open_file.descriptor, &status) != 0) {
    return false;
  }
  version = version_of(status);
  return true;
}

bool version_at(const char* path, file_version& version) {
  struct stat status;
  if (stat(path, &status) != 0) {
    return false;
  }
  version = version_of(status);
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

bool save_as(const char* path, const char* saved_path, save_method& method) {
  if (!may_replace(path)) {
    return false;
  }
  // A second name leaves the first in place, and never replaces an existing file.
  if (link(path, saved_path) == 0) {
    method = save_method::second_name;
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
  if (method == save_method::second_name) {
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
    // The new file holds nothing yet; its name is all there is to take back.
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

bool flush_to_disk(file open_file) {
  // A device or a pipe has no disk to wait for.
  return fsync(open_file.descriptor) == 0 || errno == EINVAL;
}

placing put_in_place(const new_file& created, const char* path, const char* saved_path,
                     save_method method) {
  // A set-id bit that the writes cleared: without it the file grants less, never more, so a
  // system that refuses it now is no reason to take back the rewrite.
  if (created.mode_after_writing != 0) {
    chmod(created.path.c_str(), static_cast<mode_t>(created.mode_after_writing));
  }
  placing placed = placing::failed;
  if (method == save_method::second_name) {
    placed = rename(created.path.c_str(), path) == 0 ? placing::done : placing::failed;
  } else {
    std::optional<placing> swapped = swap_into_place(created, path, saved_path);
    placed = swapped ? *swapped : rename_into_place(created, path, saved_path);
  }
  if (placed != placing::done) {
    return placed;
  }
  // The new file's bytes are on the disk already, so whichever name a power cut leaves, it names
  // a whole file: a folder that cannot be flushed is no reason to take back a complete rewrite.
  flush_folder_of(path);
  return placing::done;
}

void hold_interruptions() {
  sigprocmask(SIG_BLOCK, &handled_signals, nullptr); // valid arguments: nothing to fail
}

void release_interruptions() {
  sigprocmask(SIG_UNBLOCK, &handled_signals, nullptr);
}

void ignore_interruptions() {
  // A signal set to be ignored is discarded if it is pending, and never comes after.
  for (int signal_number = 1; signal_number < signal_number_limit; ++signal_number) {
    if (sigismember(&handled_signals, signal_number) == 1) {
      std::signal(signal_number, SIG_IGN);
    }
  }
}

void take_back_on_interruption(void (*take_back)()) {
  take_back_at_interruption = take_back;
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigemptyset(&handled_signals);
  for (int signal_number = 1; signal_number < signal_number_limit; ++signal_number) {
    struct sigaction action {};
    // Asked first and set after, so that a signal the caller ignores stays ignored, and one it
    // holds back stays held. A number that is no signal, or one the C library keeps, is refused.
    if (!is_interruption(signal_number) || sigaction(signal_number, nullptr, &action) != 0 ||
        action.sa_handler == SIG_IGN || sigismember(&blocked, signal_number) == 1) {
      continue;
    }
    sigaddset(&handled_signals, signal_number);
  }
  struct sigaction action {};
  action.sa_handler = end_by_interruption;
  // Each handler holds the others back too: one take-back runs at a time.
  action.sa_mask = handled_signals;
  for (int signal_number = 1; signal_number < signal_number_limit; ++signal_number) {
    if (sigismember(&handled_signals, signal_number) == 1) {
      sigaction(signal_number, &action, nullptr); // a signal asked about above: nothing to fail
    }
  }
}

int last_error() {
  return errno;
}

int out_of_memory_error() {
  return ENOMEM;
}

int changed_meanwhile_error() {
  return -1; // no errno is negative
}

void report_fact(std::string_view program, std::string_view path, std::string_view what) {
  // Standard error is the last place left to report anything, so its errors go unreported.
  std::string line(program);
  line += ": ";
  line += path;
  line += ": ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_failure(std::string_view program, std::string_view path, int error) {
  report_fact(program, path,
              error == changed_meanwhile_error() ? "changed during the conversion"
                                                 : std::strerror(error));
}

bool output_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

std::string terminal_character_set() {
  // The one piece of the environment the programs read, and only for how text shows.
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return {}; // a locale the system lacks: the texts stay as they are
  }
  return nl_langinfo(CODESET);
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

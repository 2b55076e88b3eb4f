// The system calls with faults injected, for a build linked with -Wl,--wrap= each of read, pread,
// write, close, mkostemp, mkstemp, fsync, rename, renameat2, link, unlink, fchown, fchmod,
// fgetxattr, fsetxattr and fremovexattr: the frame's own
// platform layer runs unchanged on top. Built with LINKS_REFUSED, the system also refuses every
// link, as file systems without links do and as protected links refuse another user's file.
#include "fault_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

extern "C" {
ssize_t __real_read(int descriptor, void* buffer, std::size_t count);
ssize_t __real_write(int descriptor, const void* bytes, std::size_t count);
int __real_close(int descriptor);
int __real_mkostemp(char* name_template, int flags);
int __real_mkstemp(char* name_template);
ssize_t __real_pread(int descriptor, void* buffer, std::size_t count, off_t offset);
int __real_fsync(int descriptor);
int __real_rename(const char* path, const char* new_path);
int __real_link(const char* path, const char* new_path);
int __real_fchmod(int descriptor, mode_t mode);
ssize_t __real_fgetxattr(int descriptor, const char* name, void* value, std::size_t size);
int __real_fsetxattr(int descriptor, const char* name, const void* value, std::size_t size,
                     int flags);
int __real_fremovexattr(int descriptor, const char* name);
int __real_fchown(int descriptor, uid_t owner, gid_t group);
int __real_unlink(const char* path);
int __real_renameat2(int folder, const char* path, int new_folder, const char* new_path,
                     unsigned flags);
}

namespace {

constexpr int first_file = 3; // below are the standard streams

const fault_properties& fault() {
  return *plan.fault;
}

void record(std::string_view call) {
  if (fault().records_calls) {
    std::string line = std::string(call) + "\n";
    __real_write(STDERR_FILENO, line.data(), line.size());
  }
}

// The access of the new file as it is now, for a test to compare with the old file's.
void record_access(int descriptor) {
  if (!fault().records_access || descriptor < 0) {
    return;
  }
  struct stat status {};
  fstat(descriptor, &status);
  unsigned char list[8192];
  ssize_t size = __real_fgetxattr(descriptor, "system.posix_acl_access", list, sizeof list);
  char line[64 + 2 * sizeof list];
  int length =
      std::snprintf(line, 64, "access %o %u %u ", status.st_mode & 07777,
                    static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid));
  for (ssize_t at = 0; at < size; ++at) {
    length += std::snprintf(line + length, 3, "%02x", list[at]);
  }
  line[length++] = '\n';
  __real_write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

bool counts_calls_or_bytes(fault_offset offset) {
  return offset == fault_offset::bytes_read || offset == fault_offset::bytes_written ||
         offset == fault_offset::reads_ahead || offset == fault_offset::flushes ||
         offset == fault_offset::renames;
}

// Whether the fault strikes this call: a call of the kind it strikes, once what its offset counts
// (`count_so_far` of it have gone by) reaches the offset, and the first of them alone for a fault
// that strikes once.
bool strikes_now(fault_call call, std::size_t count_so_far = 0) {
  if (fault().strikes != call ||
      (counts_calls_or_bytes(fault().offset) && count_so_far < plan.offset) ||
      (fault().once && plan.struck)) {
    return false;
  }
  plan.struck = true;
  return true;
}

// The most that a call of the kind the fault strikes may give or take: the offset, where that is
// the size of a call, and up to the offset, where the fault strikes at a byte, so that it strikes
// at that very byte.
std::size_t allowed_count(fault_call call, std::size_t count, std::size_t bytes_so_far) {
  if (fault().strikes != call) {
    return count;
  }
  if (fault().offset == fault_offset::call_size) {
    return std::min(count, std::max<std::size_t>(plan.offset, 1));
  }
  const bool at_a_byte =
      fault().offset == fault_offset::bytes_read || fault().offset == fault_offset::bytes_written;
  if (at_a_byte && bytes_so_far < plan.offset) {
    return std::min(count, plan.offset - bytes_so_far);
  }
  return count;
}

// Fails the call with the fault's error, or sends its signal and lets the call go on; whether it
// failed.
bool strike() {
  if (fault().error != 0) {
    errno = fault().error;
    return true;
  }
  if (int signal = signal_sent(fault(), plan.offset); signal != 0) {
    raise(signal);
  }
  return false;
}

} // namespace

extern "C" ssize_t __wrap_read(int descriptor, void* buffer, std::size_t count) {
  if (descriptor < first_file) {
    return __real_read(descriptor, buffer, count);
  }
  plan.sources.insert(descriptor);
  if (strikes_now(fault_call::read, plan.bytes_read) && strike()) {
    return -1;
  }
  // A read that reaches the offset stops there.
  count = allowed_count(fault_call::read, count, plan.bytes_read);
  ssize_t count_read = __real_read(descriptor, buffer, count);
  if (count_read > 0) {
    plan.bytes_read += static_cast<std::size_t>(count_read);
  }
  return count_read;
}

extern "C" ssize_t __wrap_write(int descriptor, const void* bytes, std::size_t count) {
  if (descriptor < first_file) {
    return __real_write(descriptor, bytes, count);
  }
  if (strikes_now(fault_call::write, plan.bytes_written) && strike()) {
    return -1;
  }
  plan.written.insert(descriptor);
  // A write that reaches the offset stops there, and says how much it wrote.
  count = allowed_count(fault_call::write, count, plan.bytes_written);
  ssize_t written = __real_write(descriptor, bytes, count);
  if (written > 0) {
    plan.bytes_written += static_cast<std::size_t>(written);
  }
  return written;
}

extern "C" int __wrap_close(int descriptor) {
  bool is_destination = descriptor >= first_file && !plan.sources.contains(descriptor);
  if (plan.written.erase(descriptor) > 0) {
    record("close of a written file");
  }
  int closed = __real_close(descriptor);
  const int error = fault().strikes == fault_call::close ? fault().error : fault().close_error;
  if (error != 0 && is_destination) {
    errno = error;
    return -1;
  }
  return closed;
}

// The user interrupts the run just as the new file of an in-place rewrite has been made.
extern "C" int __wrap_mkostemp(char* name_template, int flags) {
  int descriptor = __real_mkostemp(name_template, flags);
  record_access(descriptor);
  if (strikes_now(fault_call::make_new_file)) {
    strike();
  }
  return descriptor;
}

// The same where the system has no mkostemp.
extern "C" int __wrap_mkstemp(char* name_template) {
  int descriptor = __real_mkstemp(name_template);
  record_access(descriptor);
  if (strikes_now(fault_call::make_new_file)) {
    strike();
  }
  return descriptor;
}

extern "C" ssize_t __wrap_pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
  record("read ahead");
  std::size_t read = plan.reads_ahead++;
  if (strikes_now(fault_call::read_ahead, read) && strike()) {
    return -1;
  }
  count = allowed_count(fault_call::read_ahead, count, 0);
  return __real_pread(descriptor, buffer, count, offset);
}

extern "C" int __wrap_fsync(int descriptor) {
  struct stat status {};
  fstat(descriptor, &status);
  record(S_ISDIR(status.st_mode) ? "flush of a folder" : "flush of a file");
  if (strikes_now(fault_call::flush, plan.flushes++) && strike()) {
    return -1;
  }
  if (S_ISREG(status.st_mode) && strikes_now(fault_call::file_flush) && strike()) {
    return -1;
  }
  return __real_fsync(descriptor);
}

extern "C" int __wrap_rename(const char* path, const char* new_path) {
  record(std::string("rename to ") + new_path);
  if (strikes_now(fault_call::rename, plan.renames++) && strike()) {
    return -1;
  }
  return __real_rename(path, new_path);
}

extern "C" int __wrap_link(const char* path, const char* new_path) {
  if (strikes_now(fault_call::link) && strike()) {
    return -1;
  }
#ifdef LINKS_REFUSED
  (void)path;
  (void)new_path;
  errno = EPERM;
  return -1;
#else
  int made = __real_link(path, new_path);
  if (made == 0 && strikes_now(fault_call::link_made)) {
    if (fault().saved_name_a_folder) {
      __real_unlink(new_path);
      mkdir(new_path, 0700);
    }
    strike();
  }
  return made;
#endif
}

// Built with RENAMES_REFUSED, the file system can neither rename without replacing nor swap two
// names, as FAT cannot.
extern "C" int __wrap_renameat2(int folder, const char* path, int new_folder, const char* new_path,
                                unsigned flags) {
#ifdef RENAMES_REFUSED
  (void)folder;
  (void)path;
  (void)new_folder;
  (void)new_path;
  (void)flags;
  errno = EINVAL;
  return -1;
#else
  if (fault().fails_undo && plan.struck) {
    errno = fault().error;
    return -1;
  }
  return __real_renameat2(folder, path, new_folder, new_path, flags);
#endif
}

// The undo removes the names it made: a signal may come as it does.
extern "C" int __wrap_unlink(const char* path) {
  if (fault().undo_signal != 0 && !plan.undo_struck) {
    plan.undo_struck = true;
    raise(fault().undo_signal);
  }
  return __real_unlink(path);
}

extern "C" int __wrap_fchown(int descriptor, uid_t owner, gid_t group) {
  int changed = __real_fchown(descriptor, owner, group);
  record_access(descriptor);
  return changed;
}

extern "C" int __wrap_fsetxattr(int descriptor, const char* name, const void* value,
                                std::size_t size, int flags) {
  if (strikes_now(fault_call::set_access_list) && strike()) {
    return -1;
  }
  int set = __real_fsetxattr(descriptor, name, value, size, flags);
  record_access(descriptor);
  return set;
}

extern "C" int __wrap_fremovexattr(int descriptor, const char* name) {
  int removed = __real_fremovexattr(descriptor, name);
  record_access(descriptor);
  return removed;
}

extern "C" int __wrap_fchmod(int descriptor, mode_t mode) {
  if (strikes_now(fault_call::change_mode) && strike()) {
    return -1;
  }
  int changed = __real_fchmod(descriptor, mode);
  record_access(descriptor);
  return changed;
}

extern "C" ssize_t __wrap_fgetxattr(int descriptor, const char* name, void* value,
                                    std::size_t size) {
  if (strikes_now(fault_call::read_access_list) && strike()) {
    return -1;
  }
  return __real_fgetxattr(descriptor, name, value, size);
}

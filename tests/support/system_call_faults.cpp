// The system calls with faults injected, for a build linked with -Wl,--wrap= each of read, pread,
// write, close, mkostemp, mkstemp, fsync, rename, link, fchmod and fgetxattr: the frame's own
// platform layer runs unchanged on top. Built with LINKS_REFUSED, the system also refuses every
// link, as file systems without links do and as protected links refuse another user's file.
#include "fault_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
}

namespace {

constexpr int first_file = 3; // below are the standard streams

bool is_read_fault(fault_kind kind) {
  return kind == fault_kind::read_fails || kind == fault_kind::read_fails_once ||
         kind == fault_kind::read_interrupted;
}

bool is_write_fault(fault_kind kind) {
  return kind == fault_kind::write_fails || kind == fault_kind::write_and_close_fail ||
         kind == fault_kind::write_fails_once || kind == fault_kind::write_short ||
         kind == fault_kind::write_interrupted || kind == fault_kind::killed;
}

void record(std::string_view call) {
  if (plan.kind == fault_kind::calls_recorded) {
    std::string line = std::string(call) + "\n";
    __real_write(STDERR_FILENO, line.data(), line.size());
  }
}

int signal_in_writing(fault_kind kind) {
  switch (kind) {
  case fault_kind::sigint_in_writing:
    return SIGINT;
  case fault_kind::sigterm_in_writing:
    return SIGTERM;
  case fault_kind::sighup_in_writing:
    return SIGHUP;
  default:
    return 0;
  }
}

bool strikes_once(fault_kind kind, std::size_t bytes_so_far) {
  if (plan.kind != kind || plan.struck || bytes_so_far < plan.offset) {
    return false;
  }
  plan.struck = true;
  return true;
}

} // namespace

extern "C" ssize_t __wrap_read(int descriptor, void* buffer, std::size_t count) {
  if (descriptor < first_file) {
    return __real_read(descriptor, buffer, count);
  }
  plan.sources.insert(descriptor);
  if (plan.kind == fault_kind::read_fails && plan.bytes_read >= plan.offset) {
    errno = EIO;
    return -1;
  }
  if (strikes_once(fault_kind::read_fails_once, plan.bytes_read)) {
    errno = EIO;
    return -1;
  }
  if (strikes_once(fault_kind::read_interrupted, plan.bytes_read)) {
    errno = EINTR;
    return -1;
  }
  if (plan.kind == fault_kind::read_short) {
    count = std::min(count, std::max<std::size_t>(plan.offset, 1));
  }
  // A read that reaches the offset stops there, so that the fault strikes at that very byte.
  if (is_read_fault(plan.kind) && plan.bytes_read < plan.offset) {
    count = std::min(count, plan.offset - plan.bytes_read);
  }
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
  if ((plan.kind == fault_kind::write_fails || plan.kind == fault_kind::write_and_close_fail) &&
      plan.bytes_written >= plan.offset) {
    errno = ENOSPC;
    return -1;
  }
  if (strikes_once(fault_kind::write_fails_once, plan.bytes_written)) {
    errno = EIO;
    return -1;
  }
  if (strikes_once(fault_kind::write_interrupted, plan.bytes_written)) {
    errno = EINTR;
    return -1;
  }
  if (plan.kind == fault_kind::killed && plan.bytes_written >= plan.offset) {
    raise(SIGKILL);
  }
  if (int signal = signal_in_writing(plan.kind);
      signal != 0 && !plan.struck && plan.bytes_written >= plan.offset) {
    plan.struck = true;
    raise(signal);
  }
  plan.written.insert(descriptor);
  // A write that reaches the offset stops there, and says how much it wrote.
  if ((is_write_fault(plan.kind) || signal_in_writing(plan.kind) != 0) &&
      plan.bytes_written < plan.offset) {
    count = std::min(count, plan.offset - plan.bytes_written);
  }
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
  if ((plan.kind == fault_kind::close_fails || plan.kind == fault_kind::write_and_close_fail) &&
      is_destination) {
    errno = EIO;
    return -1;
  }
  return closed;
}

// The user interrupts the run just as the new file of an in-place rewrite has been made; the
// offset is the signal.
extern "C" int __wrap_mkostemp(char* name_template, int flags) {
  int descriptor = __real_mkostemp(name_template, flags);
  if (plan.kind == fault_kind::interrupted_in_set_up) {
    raise(static_cast<int>(plan.offset));
  }
  return descriptor;
}

// The same where the system has no mkostemp.
extern "C" int __wrap_mkstemp(char* name_template) {
  int descriptor = __real_mkstemp(name_template);
  if (plan.kind == fault_kind::interrupted_in_set_up) {
    raise(static_cast<int>(plan.offset));
  }
  return descriptor;
}

extern "C" ssize_t __wrap_pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
  record("read ahead");
  std::size_t read = plan.reads_ahead++;
  if ((plan.kind == fault_kind::read_ahead_fails && read >= plan.offset) ||
      (plan.kind == fault_kind::read_ahead_fails_once && read == plan.offset)) {
    errno = EIO;
    return -1;
  }
  if (plan.kind == fault_kind::read_ahead_interrupted && read == plan.offset) {
    errno = EINTR;
    return -1;
  }
  if (plan.kind == fault_kind::read_ahead_short) {
    count = std::min(count, std::max<std::size_t>(plan.offset, 1));
  }
  return __real_pread(descriptor, buffer, count, offset);
}

extern "C" int __wrap_fsync(int descriptor) {
  struct stat status {};
  fstat(descriptor, &status);
  record(S_ISDIR(status.st_mode) ? "flush of a folder" : "flush of a file");
  if (plan.kind == fault_kind::killed_at_flush && plan.flushes++ == plan.offset) {
    raise(SIGKILL);
  }
  if (plan.kind == fault_kind::file_flush_fails && S_ISREG(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(descriptor);
}

extern "C" int __wrap_rename(const char* path, const char* new_path) {
  record(std::string("rename to ") + new_path);
  if (plan.kind == fault_kind::rename_fails) {
    errno = EIO;
    return -1;
  }
  if (plan.kind == fault_kind::signal_at_rename) {
    raise(static_cast<int>(plan.offset));
  }
  return __real_rename(path, new_path);
}

extern "C" int __wrap_link(const char* path, const char* new_path) {
  if (plan.kind == fault_kind::signal_at_link) {
    raise(static_cast<int>(plan.offset));
  }
#ifdef LINKS_REFUSED
  (void)path;
  (void)new_path;
  errno = EPERM;
  return -1;
#else
  return __real_link(path, new_path);
#endif
}

extern "C" int __wrap_fchmod(int descriptor, mode_t mode) {
  if (plan.kind == fault_kind::mode_refused) {
    errno = EPERM;
    return -1;
  }
  return __real_fchmod(descriptor, mode);
}

extern "C" ssize_t __wrap_fgetxattr(int descriptor, const char* name, void* value,
                                    std::size_t size) {
  if (plan.kind == fault_kind::access_list_unreadable) {
    errno = EIO;
    return -1;
  }
  return __real_fgetxattr(descriptor, name, value, size);
}

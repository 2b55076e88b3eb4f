// Signals on POSIX systems: those a run undoes its changes at before it ends, blocked while the
// names of an in-place rewrite change.
#include "platform/platform.h"

#include <csignal>

namespace platform {
namespace {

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

// The signals at which a run undoes its changes before it ends: every signal whose default ends the
// program, those a user or a system sends, timers, limits, and those other programs send, but
// SIGKILL, which nothing can catch, SIGPIPE and SIGXFSZ, which are ignored instead
// (prepare_process), and those of a fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL),
// after which nothing is safe to run.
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
void (*volatile undo_at_interruption)() = nullptr;
sigset_t handled_signals;

// Undoes what the run has done, then ends the program by the same signal, so that its caller
// sees the interruption. Every handled signal is blocked while the handler runs, so that a second
// one cannot cut the undo short: the raise takes effect once the handler has returned and
// the default action is back.
void end_by_interruption(int signal_number) {
  undo_at_interruption();
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}
} // namespace

void prepare_process() {
  // Standard output's errors are ignored, and a destination's are reported by the status: a
  // closed pipe is EPIPE, and a file that reaches the size limit EFBIG, as a full disk is ENOSPC.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void block_interruptions() {
  sigprocmask(SIG_BLOCK, &handled_signals, nullptr); // valid arguments: nothing to fail
}

void unblock_interruptions() {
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

void undo_on_interruption(void (*undo)()) {
  undo_at_interruption = undo;
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigemptyset(&handled_signals);
  for (int signal_number = 1; signal_number < signal_number_limit; ++signal_number) {
    struct sigaction action {};
    // Asked first and set after, so that a signal the caller ignores stays ignored, and one it
    // blocks stays blocked. A number that is no signal, or one the C library keeps, is refused.
    if (!is_interruption(signal_number) || sigaction(signal_number, nullptr, &action) != 0 ||
        action.sa_handler == SIG_IGN || sigismember(&blocked, signal_number) == 1) {
      continue;
    }
    sigaddset(&handled_signals, signal_number);
  }
  struct sigaction action {};
  action.sa_handler = end_by_interruption;
  // Each handler blocks the others too: one undo runs at a time.
  action.sa_mask = handled_signals;
  for (int signal_number = 1; signal_number < signal_number_limit; ++signal_number) {
    if (sigismember(&handled_signals, signal_number) == 1) {
      sigaction(signal_number, &action, nullptr); // a signal asked about above: nothing to fail
    }
  }
}

} // namespace platform

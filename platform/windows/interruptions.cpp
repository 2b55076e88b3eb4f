// Interruptions on Windows: the console control handler that undoes an interrupted run and ends
// it, the lock the main thread holds while the names of an in-place rewrite change, and the note
// of an interruption that the main thread reads before each change.
#include "platform/platform.h"
#include "platform/windows/windows_internal.h"

#include <windows.h>

namespace platform {
namespace {

// Set first thing by the handler of an interruption, which may have to wait for the lock; the
// main thread reads it right before each change of names that it makes with the lock held.
volatile LONG interruption_noted = 0;

// A console control handler is given no context: the lock it waits for and what it calls are
// kept here. The main thread holds the lock while names change on the disk.
SRWLOCK names_changing = SRWLOCK_INIT;
void (*undo_at_interruption)() = nullptr;
bool interruptions_ignored = false; // changed and read with the lock held

// One thread alone undoes the run and ends the process: the handler. Two threads that each
// end it race in the system's end of a process (under Wine a thread that is ended in the middle
// of a memory allocation can keep the process from ever ending), so the main thread, once it has
// seen the note, lets the lock go and waits without touching anything until the handler, which
// noted the interruption before it asked for the lock, has ended the process.
[[noreturn]] void wait_for_the_handler() {
  ReleaseSRWLockExclusive(&names_changing);
  for (;;) {
    Sleep(INFINITE);
  }
}

bool interruption_is_noted() {
  return InterlockedCompareExchange(&interruption_noted, 0, 0) != 0;
}

// Runs on a thread that the system starts for the interruption, while the main thread goes on.
// It notes the interruption first, for the main thread to see before its next change of names,
// then waits until no change of names is under way, so that a read-only mark lifted for the last
// move is back, undoes what the run has done, and ends the process as Ctrl-C does by default,
// still holding the lock, so that the main thread never changes another name.
BOOL WINAPI end_by_interruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE; // for the system's own handler
  }
  InterlockedExchange(&interruption_noted, 1);
  AcquireSRWLockExclusive(&names_changing);
  if (interruptions_ignored) {
    ReleaseSRWLockExclusive(&names_changing);
    return TRUE; // the run has converted: it goes on to its end
  }
  undo_at_interruption();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  // A process whose end is under way already refuses to be ended again: it ends anyway, and the
  // main thread waits for nothing else.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
} // namespace

void end_if_interrupted() {
  if (interruption_is_noted()) {
    wait_for_the_handler();
  }
}

void prepare_process() {
  // Windows has no signal for a closed pipe: a write to one fails, which is what is wanted.
}

void block_interruptions() {
  AcquireSRWLockExclusive(&names_changing);
  // An interruption noted before anything changes ends the run from here, by its handler.
  if (!interruptions_ignored) {
    end_if_interrupted();
  }
}

void unblock_interruptions() {
  // A handler that noted its interruption during the changes undoes the run once the lock is
  // let go, and ends it: the main thread goes no further, and never ends the process itself.
  if (!interruptions_ignored) {
    end_if_interrupted();
  }
  ReleaseSRWLockExclusive(&names_changing);
}

void ignore_interruptions() {
  interruptions_ignored = true; // the lock is held: no handler is past its check
}

void undo_on_interruption(void (*undo)()) {
  // Set before the handler can run, on a thread the system starts later.
  undo_at_interruption = undo;
  // A process started with Ctrl-C ignored (SetConsoleCtrlHandler(nullptr, TRUE) before it, or a
  // new process group) keeps it ignored: the system then gives Ctrl-C to no handler at all, and
  // adding one does not change that. A handler that cannot be added leaves the system's own,
  // which ends the run without taking it back; nothing better is left.
  SetConsoleCtrlHandler(end_by_interruption, TRUE);
}

} // namespace platform

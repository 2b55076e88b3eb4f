// Test builds of the conversion's reads, writes and closes with faults injected on purpose. On
// POSIX systems the system calls themselves are replaced (the build wraps read, write and close),
// so that the product's own read and write loops run under the faults; on Windows the platform's
// reads, writes and closes are replaced whole, and only the failing kinds are there.
#pragma once

#include <cstddef>
#include <set>
#include <string_view>

enum class fault_kind {
  none,
  read_fails,        // every read fails from the moment the source gave `offset` bytes
  read_fails_once,   // the read at `offset` fails, later ones succeed
  read_short,        // no read gives more than `offset` bytes
  read_interrupted,  // the read at `offset` is interrupted by a signal before it reads anything
  write_fails,       // every write fails from the moment the destination holds `offset` bytes
  write_fails_once,  // the write that reaches `offset` stops there; the next one fails, later
                     // ones succeed
  write_short,       // the write that reaches `offset` stops there and says so
  write_interrupted, // the write at `offset` is interrupted by a signal before it writes anything
  close_fails,       // the close of the destination fails
  killed,            // the program is killed when the destination holds `offset` bytes
  interrupted_in_set_up,  // the signal numbered `offset` comes as the in-place rewrite's new file
                          // is made
  sigint_in_writing,      // SIGINT comes when the destination holds `offset` bytes
  sigterm_in_writing,     // SIGTERM, likewise
  sighup_in_writing,      // SIGHUP, likewise
  read_ahead_fails,       // every read ahead (pread) fails from the one numbered `offset`, from 0
  read_ahead_fails_once,  // the read ahead numbered `offset` fails, later ones succeed
  read_ahead_short,       // no read ahead gives more than `offset` bytes
  read_ahead_interrupted, // the read ahead numbered `offset` is interrupted before it reads
  killed_at_flush,        // the program is killed at the flush numbered `offset`, from 0
  calls_recorded,         // no fault: the reads ahead, the flushes, the closes of written files
                          // and the renames are written to standard error, a line each
  rename_fails,           // every rename fails with an I/O error
  file_flush_fails,       // the flush of a file (not of a folder) to the disk fails
  signal_at_link,         // the signal numbered `offset` comes as a second name is made
  signal_at_rename,       // the signal numbered `offset` comes as a file is renamed
  mode_refused,           // the system refuses to change the permissions of a file
  access_list_unreadable, // the access list of a file cannot be read: an I/O error
  write_and_close_fail,   // every write fails from `offset` on, and so does the close
};

// The kind a test names, or none.
fault_kind fault_kind_named(std::string_view name);

// What a test build's calls count on their way to the fault.
struct fault_plan {
  fault_kind kind = fault_kind::none;
  std::size_t offset = 0;
  std::size_t bytes_read = 0;
  std::size_t bytes_written = 0;
  bool struck = false; // a fault that strikes once has
  std::size_t flushes = 0;
  std::size_t reads_ahead = 0;
  // The files read from: every other file closed is the destination, or the source closed
  // unread after the check that it exists, whose close the frame rightly disregards.
  std::set<int> sources;
  std::set<int> written; // the files written to, until closed
};

// The calls a test build replaces have no room for a context, so the build keeps this one.
extern fault_plan plan;

void inject_fault(fault_kind kind, std::size_t offset);

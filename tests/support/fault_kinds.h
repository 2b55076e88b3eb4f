// The faults a test build injects, each described once by its row of properties: the call it
// strikes, what its offset counts on the way there, how it fails that call, and how a run it
// strikes ends. The fault runner injects by these properties and the fault tests expect by them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The kinds both fault layers inject come first; the others only where the system calls
// themselves are replaced, on POSIX systems.
enum class fault_kind {
  none,
  read_fails,
  write_fails,
  close_fails,
#ifndef _WIN32
  read_fails_once,
  read_short,
  read_interrupted,
  write_fails_once,
  write_short,
  write_interrupted,
  write_and_close_fail,
  killed,
  sigint_in_writing,
  sigterm_in_writing,
  sighup_in_writing,
  read_ahead_fails,
  read_ahead_fails_once,
  read_ahead_short,
  read_ahead_interrupted,
  interrupted_in_set_up,
  killed_at_flush,
  file_flush_fails,
  rename_fails,
  signal_at_link,
  signal_at_rename,
  mode_refused,
  access_list_unreadable,
  calls_recorded,
  access_recorded,
  access_list_refused,
  signal_in_writing,
  signal_after_link,
  second_signal_in_undo,
  stopped_in_writing,
  rename_and_undo_fail,
  link_unsupported,
  mode_refused_signal_in_undo,
  saved_name_unreadable,
#endif
};

// The call a fault strikes.
enum class fault_call {
  none,
  read,          // a read of the source
  read_ahead,    // a read of the source at an offset (pread), which RESPOOL makes to count digits
  write,         // a write of the destination
  close,         // the close of the destination
  make_new_file, // the making of the in-place rewrite's new file
  flush,         // a flush to the disk, of a file or of a folder
  file_flush,    // the flush of a file to the disk, not of a folder
  rename,        // a rename
  link,          // the making of a hard link
  change_mode,   // a change of a file's permissions
  read_access_list, // the reading of a file's access list
  set_access_list,  // the setting of a file's access list
  link_made,        // the return of a call that made a hard link
};

// What a fault's offset counts on the way to the call it strikes.
enum class fault_offset {
  unused,        // nothing: the fault strikes its call whatever the offset
  bytes_read,    // the bytes the source has given: the read at that byte is struck
  bytes_written, // the bytes the destination holds: the write that reaches them stops there, and
                 // the write at them is struck
  call_size,     // the most that one call gives
  reads_ahead,   // the reads ahead before the one struck, from 0
  flushes,       // the flushes before the one struck, from 0
  renames,       // the renames before the first one struck, from 0
  signal_number, // the offset is the number of the signal sent as the call is made
};

// How a run that the fault strikes ends.
enum class fault_ending {
  converted,              // as though nothing had struck: the whole conversion, status 0
  refused,                // before anything is written: status 1 and a message
  destination_incomplete, // status 255 and the reason on standard error
  interrupted,            // by a signal the run handles: it undoes what it made and ends by
                          // the signal, saying nothing
  killed,                 // by SIGKILL: nothing undoes what the run made
};

struct fault_properties {
  fault_kind kind;
  std::string_view name; // as the fault runner and the names of tests give it
  fault_call strikes;
  fault_offset offset;
  fault_ending ending;
  bool once = false;   // strikes one call, and the ones after it succeed
  int error = 0;       // the errno the struck call fails with; 0 where it does not fail
  int signal = 0;      // the signal sent as the call is made; 0 where none is, or the offset says
  int close_error = 0; // besides, the errno the close of the destination fails with
  bool records_calls = false;  // the reads ahead and the calls that finish a run go to standard
                               // error, a line each
  bool records_access = false; // after each call that changes the new file's access, its access
                               // goes to standard error: "access MODE OWNER GROUP LIST", the
                               // mode in octal, the list's bytes in hexadecimal
  int undo_signal = 0;         // the signal sent as the undo removes its first name
  bool fails_undo = false;     // once struck, a swap of two names fails too
  bool saved_name_a_folder = false; // the hard link, once made, is a folder's instead
};

const fault_properties& properties_of(fault_kind kind);

// The kind a test names, or none.
fault_kind fault_kind_named(std::string_view name);

// The name of the kind, as the fault runner takes it.
std::string name_of(fault_kind kind);

// The signal the fault sends when it is injected at `offset`; 0 for none.
int signal_sent(const fault_properties& fault, std::size_t offset);

// The exit status of a run the fault injected at `offset` struck: a run ended by a signal has
// 128 + the signal.
int status_after(const fault_properties& fault, std::size_t offset);

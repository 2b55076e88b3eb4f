#include "fault_kinds.h"

#include "run/frame.h"

#include <cerrno>
#include <csignal>

namespace {

using enum fault_call;
using enum fault_offset;
using enum fault_ending;

constexpr fault_properties faults[] = {
    {.kind = fault_kind::none,
     .name = "none",
     .strikes = none,
     .offset = unused,
     .ending = converted},
    // Every read fails from the moment the source gave `offset` bytes.
    {.kind = fault_kind::read_fails,
     .name = "read_fails",
     .strikes = read,
     .offset = bytes_read,
     .ending = destination_incomplete,
     .error = EIO},
    // Every write fails from the moment the destination holds `offset` bytes.
    {.kind = fault_kind::write_fails,
     .name = "write_fails",
     .strikes = write,
     .offset = bytes_written,
     .ending = destination_incomplete,
     .error = ENOSPC},
    // The close of the destination fails; the test varies the length of the source instead.
    {.kind = fault_kind::close_fails,
     .name = "close_fails",
     .strikes = close,
     .offset = unused,
     .ending = destination_incomplete,
     .error = EIO},
#ifndef _WIN32
    // The read at `offset` fails, later ones succeed.
    {.kind = fault_kind::read_fails_once,
     .name = "read_fails_once",
     .strikes = read,
     .offset = bytes_read,
     .ending = destination_incomplete,
     .once = true,
     .error = EIO},
    // No read gives more than `offset` bytes (at least one).
    {.kind = fault_kind::read_short,
     .name = "read_short",
     .strikes = read,
     .offset = call_size,
     .ending = converted},
    // The read at `offset` is interrupted by a signal before it reads anything.
    {.kind = fault_kind::read_interrupted,
     .name = "read_interrupted",
     .strikes = read,
     .offset = bytes_read,
     .ending = converted,
     .once = true,
     .error = EINTR},
    // The write that reaches `offset` stops there; the next one fails, later ones succeed.
    {.kind = fault_kind::write_fails_once,
     .name = "write_fails_once",
     .strikes = write,
     .offset = bytes_written,
     .ending = destination_incomplete,
     .once = true,
     .error = EIO},
    // The write that reaches `offset` stops there and says so.
    {.kind = fault_kind::write_short,
     .name = "write_short",
     .strikes = write,
     .offset = bytes_written,
     .ending = converted},
    // The write at `offset` is interrupted by a signal before it writes anything.
    {.kind = fault_kind::write_interrupted,
     .name = "write_interrupted",
     .strikes = write,
     .offset = bytes_written,
     .ending = converted,
     .once = true,
     .error = EINTR},
    // Every write fails from `offset` on, and so does the close of the destination.
    {.kind = fault_kind::write_and_close_fail,
     .name = "write_and_close_fail",
     .strikes = write,
     .offset = bytes_written,
     .ending = destination_incomplete,
     .error = ENOSPC,
     .close_error = EIO},
    // The program is killed when the destination holds `offset` bytes.
    {.kind = fault_kind::killed,
     .name = "killed",
     .strikes = write,
     .offset = bytes_written,
     .ending = killed,
     .signal = SIGKILL},
    // The user interrupts the run when the destination holds `offset` bytes: SIGINT, SIGTERM or
    // SIGHUP, once.
    {.kind = fault_kind::sigint_in_writing,
     .name = "sigint_in_writing",
     .strikes = write,
     .offset = bytes_written,
     .ending = interrupted,
     .once = true,
     .signal = SIGINT},
    {.kind = fault_kind::sigterm_in_writing,
     .name = "sigterm_in_writing",
     .strikes = write,
     .offset = bytes_written,
     .ending = interrupted,
     .once = true,
     .signal = SIGTERM},
    {.kind = fault_kind::sighup_in_writing,
     .name = "sighup_in_writing",
     .strikes = write,
     .offset = bytes_written,
     .ending = interrupted,
     .once = true,
     .signal = SIGHUP},
    // Every read ahead fails from the one numbered `offset`.
    {.kind = fault_kind::read_ahead_fails,
     .name = "read_ahead_fails",
     .strikes = read_ahead,
     .offset = reads_ahead,
     .ending = destination_incomplete,
     .error = EIO},
    // The read ahead numbered `offset` fails, later ones succeed.
    {.kind = fault_kind::read_ahead_fails_once,
     .name = "read_ahead_fails_once",
     .strikes = read_ahead,
     .offset = reads_ahead,
     .ending = destination_incomplete,
     .once = true,
     .error = EIO},
    // No read ahead gives more than `offset` bytes (at least one).
    {.kind = fault_kind::read_ahead_short,
     .name = "read_ahead_short",
     .strikes = read_ahead,
     .offset = call_size,
     .ending = converted},
    // The read ahead numbered `offset` is interrupted by a signal before it reads anything.
    {.kind = fault_kind::read_ahead_interrupted,
     .name = "read_ahead_interrupted",
     .strikes = read_ahead,
     .offset = reads_ahead,
     .ending = converted,
     .once = true,
     .error = EINTR},
    // The signal numbered `offset` comes as the in-place rewrite's new file is made.
    {.kind = fault_kind::interrupted_in_set_up,
     .name = "interrupted_in_set_up",
     .strikes = make_new_file,
     .offset = signal_number,
     .ending = interrupted},
    // The program is killed at the flush numbered `offset`.
    {.kind = fault_kind::killed_at_flush,
     .name = "killed_at_flush",
     .strikes = flush,
     .offset = flushes,
     .ending = killed,
     .signal = SIGKILL},
    // The flush of a file (not of a folder) to the disk fails.
    {.kind = fault_kind::file_flush_fails,
     .name = "file_flush_fails",
     .strikes = file_flush,
     .offset = unused,
     .ending = destination_incomplete,
     .error = EIO},
    // Every rename fails.
    {.kind = fault_kind::rename_fails,
     .name = "rename_fails",
     .strikes = rename,
     .offset = unused,
     .ending = destination_incomplete,
     .error = EIO},
    // The signal numbered `offset` comes as a hard link is made.
    {.kind = fault_kind::signal_at_link,
     .name = "signal_at_link",
     .strikes = link,
     .offset = signal_number,
     .ending = interrupted},
    // The signal numbered `offset` comes as a file is renamed: as the new file takes the given
    // name, once the run has converted.
    {.kind = fault_kind::signal_at_rename,
     .name = "signal_at_rename",
     .strikes = rename,
     .offset = signal_number,
     .ending = converted},
    // The system refuses to change the permissions of a file: the new file cannot be given the
    // old one's.
    {.kind = fault_kind::mode_refused,
     .name = "mode_refused",
     .strikes = change_mode,
     .offset = unused,
     .ending = refused,
     .error = EPERM},
    // The access list of a file cannot be read: the new file is narrowed instead.
    {.kind = fault_kind::access_list_unreadable,
     .name = "access_list_unreadable",
     .strikes = read_access_list,
     .offset = unused,
     .ending = converted,
     .error = EIO},
    // No fault: the reads ahead, the flushes, the closes of written files and the renames are
    // written to standard error, a line each.
    {.kind = fault_kind::calls_recorded,
     .name = "calls_recorded",
     .strikes = none,
     .offset = unused,
     .ending = converted,
     .records_calls = true},
    // Every rename from the one numbered `offset` on fails, and so does every swap of two names
    // after it: the change of names fails halfway, and its undo too.
    {.kind = fault_kind::rename_and_undo_fail,
     .name = "rename_and_undo_fail",
     .strikes = rename,
     .offset = renames,
     .ending = destination_incomplete,
     .error = EIO,
     .fails_undo = true},
    // The system has no links at all: the link call itself is not there.
    {.kind = fault_kind::link_unsupported,
     .name = "link_unsupported",
     .strikes = link,
     .offset = unused,
     .ending = converted,
     .error = ENOSYS},
    // The system refuses to change the permissions of the new file, and SIGTERM comes as the
    // failed set-up removes the new file: the undo goes to its end, and the run ends by
    // the signal.
    {.kind = fault_kind::mode_refused_signal_in_undo,
     .name = "mode_refused_signal_in_undo",
     .strikes = change_mode,
     .offset = unused,
     .ending = interrupted,
     .error = EPERM,
     .signal = SIGTERM,
     .undo_signal = SIGTERM},
    // The hard link, once made, leads to a folder, as another program could make it: the
    // original cannot be opened under it.
    {.kind = fault_kind::saved_name_unreadable,
     .name = "saved_name_unreadable",
     .strikes = link_made,
     .offset = unused,
     .ending = refused,
     .saved_name_a_folder = true},
    // No fault: the new file's access is written to standard error after each change of it.
    {.kind = fault_kind::access_recorded,
     .name = "access_recorded",
     .strikes = none,
     .offset = unused,
     .ending = converted,
     .records_access = true},
    // The system refuses to give the new file an access list, as in a user namespace that maps
    // none of the users it names; the access is recorded as above.
    {.kind = fault_kind::access_list_refused,
     .name = "access_list_refused",
     .strikes = set_access_list,
     .offset = unused,
     .ending = converted,
     .error = EINVAL,
     .records_access = true},
    // The signal numbered `offset` comes as the conversion is written.
    {.kind = fault_kind::signal_in_writing,
     .name = "signal_in_writing",
     .strikes = write,
     .offset = signal_number,
     .ending = interrupted},
    // The signal numbered `offset` comes right after a hard link is made, before the run can
    // note it.
    {.kind = fault_kind::signal_after_link,
     .name = "signal_after_link",
     .strikes = link_made,
     .offset = signal_number,
     .ending = interrupted},
    // SIGHUP comes as the conversion is written, and SIGTERM as its undo removes the first
    // name: the undo goes on to its end, and the run ends by the first.
    {.kind = fault_kind::second_signal_in_undo,
     .name = "second_signal_in_undo",
     .strikes = write,
     .offset = unused,
     .ending = interrupted,
     .signal = SIGHUP,
     .undo_signal = SIGTERM},
    // The run stops (SIGSTOP) as the conversion is written, for a test to change its files
    // before it goes on; a changed file ends it with 255.
    {.kind = fault_kind::stopped_in_writing,
     .name = "stopped_in_writing",
     .strikes = write,
     .offset = unused,
     .ending = destination_incomplete,
     .once = true,
     .signal = SIGSTOP},
#endif
};

} // namespace

const fault_properties& properties_of(fault_kind kind) {
  for (const fault_properties& fault : faults) {
    if (fault.kind == kind) {
      return fault;
    }
  }
  return faults[0];
}

fault_kind fault_kind_named(std::string_view name) {
  for (const fault_properties& fault : faults) {
    if (fault.name == name) {
      return fault.kind;
    }
  }
  return fault_kind::none;
}

std::string name_of(fault_kind kind) {
  return std::string(properties_of(kind).name);
}

int signal_sent(const fault_properties& fault, std::size_t offset) {
  return fault.offset == fault_offset::signal_number ? static_cast<int>(offset) : fault.signal;
}

int status_after(const fault_properties& fault, std::size_t offset) {
  switch (fault.ending) {
  case fault_ending::converted:
    return status_converted;
  case fault_ending::refused:
    return status_usage_or_file_error;
  case fault_ending::destination_incomplete:
    return status_destination_incomplete;
  case fault_ending::interrupted:
  case fault_ending::killed:
    return 128 + signal_sent(fault, offset);
  }
  return status_destination_incomplete;
}

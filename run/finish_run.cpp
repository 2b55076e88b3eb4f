#include "run/frame.h"
#include "run/in_place.h"

int finish_run(const tool_profile& profile, file_set& files, run_failure failure) {
  // The new file is on the disk before it takes the given name, so that a power cut cannot leave
  // the name to a file whose bytes were never written.
  if (files.rewrite && failure.stream == failed_stream::none &&
      !platform::flush_to_disk(files.destination)) {
    note_failure(failure, failed_stream::destination, platform::last_error());
  }
  // Everything of the source that matters has been read: a failing close cannot change the result.
  platform::close_file(files.source);
  if (!platform::close_file(files.destination)) {
    note_failure(failure, failed_stream::destination, platform::last_error());
  }
  if (files.rewrite) {
    failure = finish_in_place(profile, *files.rewrite, failure);
  }
  if (failure.stream == failed_stream::none) {
    return status_converted;
  }
  platform::report_failure(profile.name,
                           failure.stream == failed_stream::source ? files.source_name
                                                                   : files.destination_name,
                           failure.error);
  if (files.rewrite && !files.rewrite->original_left_at.empty()) {
    platform::report_fact(profile.name, files.rewrite->original_left_at,
                          "holds the original, which could not be put back");
  }
  return status_destination_incomplete;
}

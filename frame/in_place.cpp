#include "in_place.h"

#include "fill_in.h"
#include "naming.h"
#include "texts.h"

namespace {

// The rewrite of this run. The handler of an interruption is given no context, so this is the one
// piece of the run's state kept outside its calls. Its paths are set before the handler is armed
// and never change after.
in_place_rewrite rewrite;

// Takes back what the rewrite has made, the newest first. Runs with interruptions held, or as
// their handler, and so calls nothing but what a signal handler may.
void take_back() {
  if (rewrite.stage == rewrite_stage::new_file_made) {
    platform::remove_new_file(rewrite.made);
  }
  if (rewrite.stage == rewrite_stage::new_file_made || rewrite.stage == rewrite_stage::saved) {
    platform::undo_save(rewrite.given_path.c_str(), rewrite.saved_path.c_str(), rewrite.method);
  }
  rewrite.stage = rewrite_stage::nothing_made;
}

[[noreturn]] void take_back_and_report(const tool_profile& profile, std::string_view message,
                                       std::string_view path) {
  platform::hold_interruptions();
  take_back();
  platform::release_interruptions();
  report_usage_and_exit(profile, message_about(message, path));
}

} // namespace

void set_up_in_place(const tool_profile& profile, const std::string& given_path, file_set& files) {
  // Nothing was read or written through this stream, so its close cannot lose anything.
  platform::close_file(files.source);
  rewrite.given_path = given_path;
  rewrite.saved_path = with_extension(given_path, ".ORG");
  platform::take_back_on_interruption(take_back);

  // Each change of names is made with interruptions held, so that the stage always says what is
  // on the disk.
  platform::hold_interruptions();
  bool saved =
      platform::save_as(rewrite.given_path.c_str(), rewrite.saved_path.c_str(), rewrite.method);
  if (saved) {
    rewrite.stage = rewrite_stage::saved;
  }
  platform::release_interruptions();
  if (!saved) {
    report_usage_and_exit(profile, message_about(message_cannot_rename, rewrite.saved_path));
  }
  // The original is read under the name it keeps until the end.
  const std::string& original_path = rewrite.method == platform::save_method::second_name
                                         ? rewrite.saved_path
                                         : rewrite.given_path;
  if (!platform::open_source(original_path.c_str(), files.source)) {
    take_back_and_report(profile, message_cannot_open_original, rewrite.saved_path);
  }

  platform::hold_interruptions();
  bool made = platform::create_beside(rewrite.given_path.c_str(), files.source, rewrite.made);
  if (made) {
    rewrite.stage = rewrite_stage::new_file_made;
  }
  platform::release_interruptions();
  if (!made) {
    platform::close_file(files.source); // unread, as above
    take_back_and_report(profile, message_cannot_create, rewrite.given_path);
  }
  files.destination = rewrite.made.destination;
  files.source_name = files.destination_name = given_path;
  files.rewrite = &rewrite;
}

int finish_run(const tool_profile& profile, file_set& files, failed_stream failure, int error) {
  auto fail = [&](failed_stream failed) {
    if (failure == failed_stream::none) {
      failure = failed;
      error = platform::last_error();
    }
  };
  // The new file is on the disk before it takes the given name, so that a power cut cannot leave
  // the name to a file whose bytes were never written.
  if (files.rewrite != nullptr && failure == failed_stream::none &&
      !platform::flush_to_disk(files.destination)) {
    fail(failed_stream::destination);
  }
  // Everything of the source that matters has been read: a failing close cannot change the result.
  platform::close_file(files.source);
  if (!platform::close_file(files.destination)) {
    fail(failed_stream::destination);
  }
  if (files.rewrite != nullptr) {
    in_place_rewrite& in_place = *files.rewrite;
    platform::hold_interruptions();
    platform::placing placed = platform::placing::failed;
    if (failure == failed_stream::none) {
      placed = platform::put_in_place(in_place.made, in_place.given_path.c_str(),
                                      in_place.saved_path.c_str(), in_place.method);
      if (placed == platform::placing::failed) {
        fail(failed_stream::destination);
      }
    }
    if (placed == platform::placing::done) {
      // The run has converted: an interruption from now on, or one held back, must not end it
      // as though nothing had changed.
      in_place.stage = rewrite_stage::finished;
      platform::ignore_interruptions();
    } else {
      take_back();
    }
    platform::release_interruptions();
    if (placed == platform::placing::saved_name_taken) {
      // Another run took the name since the set-up, and the conversion is its.
      report_usage_and_exit(profile, message_about(message_cannot_rename, in_place.saved_path));
    }
  }
  if (failure == failed_stream::none) {
    return status_converted;
  }
  platform::report_failure(
      profile.name, failure == failed_stream::source ? files.source_name : files.destination_name,
      error);
  return status_destination_incomplete;
}

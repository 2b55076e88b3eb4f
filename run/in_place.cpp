#include "run/in_place.h"

#include "run/fill_in.h"
#include "run/naming.h"
#include "run/texts.h"

namespace {

// The handler of an interruption is given no context: the rewrite it undoes is reached
// through this, set before the handler is armed and cleared when the rewrite ends.
in_place_rewrite* rewrite_to_undo = nullptr;

// Undoes what the rewrite has made, the newest first. Runs with interruptions blocked, or as
// their handler, and so calls nothing but what a signal handler may.
void undo_rewrite(in_place_rewrite& rewrite) {
  if (rewrite.stage == rewrite_stage::new_file_made) {
    platform::remove_new_file(rewrite.made);
  }
  if (rewrite.stage == rewrite_stage::new_file_made || rewrite.stage == rewrite_stage::saved) {
    platform::undo_save(rewrite.given_path.c_str(), rewrite.saved_path.c_str(), rewrite.method);
  }
  rewrite.stage = rewrite_stage::nothing_made;
}

void undo_the_rewrite_in_progress() {
  if (rewrite_to_undo != nullptr) {
    undo_rewrite(*rewrite_to_undo);
  }
}

[[noreturn]] void undo_and_report(const tool_profile& profile, in_place_rewrite& rewrite,
                                  std::string_view message, std::string_view path) {
  platform::block_interruptions();
  undo_rewrite(rewrite);
  platform::unblock_interruptions();
  report_usage_and_exit(profile, message_about(message, path));
}

enum class names_now { as_read, taken_by_another_run, changed };

// Whether the names still hold the file as the run read it, right before they change: another
// program may have saved its own file under the given name, or written into the original. Where
// the original has its saved name only at the end, a saved name that exists or a given name that
// is missing is another run's commit, made or under way.
names_now names_as_read(const in_place_rewrite& rewrite) {
  platform::file_version at_given;
  platform::file_version at_saved;
  bool given_found = platform::version_at(rewrite.given_path.c_str(), at_given);
  bool saved_found = platform::version_at(rewrite.saved_path.c_str(), at_saved);
  if (rewrite.method == platform::save_method::rename_at_end) {
    if (saved_found || !given_found) {
      return names_now::taken_by_another_run;
    }
  } else if (!saved_found || at_saved.identity != rewrite.original.identity) {
    return names_now::changed;
  }
  return given_found && at_given == rewrite.original ? names_now::as_read : names_now::changed;
}

} // namespace

void in_place_rewrite_deleter::operator()(in_place_rewrite* rewrite) const {
  platform::block_interruptions();
  if (rewrite_to_undo == rewrite) {
    rewrite_to_undo = nullptr;
  }
  platform::unblock_interruptions();
  delete rewrite;
}

void set_up_in_place(const tool_profile& profile, const std::string& given_path, file_set& files) {
  // Nothing was read or written through this stream, so its close cannot lose anything.
  platform::close_file(files.source);
  files.rewrite.reset(new in_place_rewrite{});
  in_place_rewrite& rewrite = *files.rewrite;
  rewrite.given_path = given_path;
  rewrite.saved_path = with_extension(given_path, ".ORG");
  rewrite_to_undo = &rewrite;
  platform::undo_on_interruption(undo_the_rewrite_in_progress);

  // Each change of names is made with interruptions blocked, so that the stage always says what is
  // on the disk.
  platform::block_interruptions();
  bool saved =
      platform::save_as(rewrite.given_path.c_str(), rewrite.saved_path.c_str(), rewrite.method);
  if (saved) {
    rewrite.stage = rewrite_stage::saved;
  }
  platform::unblock_interruptions();
  if (!saved) {
    report_usage_and_exit(profile, message_about(message_cannot_rename, rewrite.saved_path));
  }
  // The original is read under the name it keeps until the end.
  const std::string& original_path =
      rewrite.method == platform::save_method::hard_link ? rewrite.saved_path : rewrite.given_path;
  if (!platform::open_source(original_path.c_str(), files.source) ||
      !platform::version_of(files.source, rewrite.original)) {
    // Without a hard link the original is read under the given name, which was there a moment
    // ago: another run has renamed it to the saved name since, and is converting it.
    std::string_view message = rewrite.method == platform::save_method::rename_at_end
                                   ? message_cannot_rename
                                   : message_cannot_open_original;
    undo_and_report(profile, rewrite, message, rewrite.saved_path);
  }

  platform::block_interruptions();
  bool made = platform::create_beside(rewrite.given_path.c_str(), files.source, rewrite.made);
  if (made) {
    rewrite.stage = rewrite_stage::new_file_made;
  }
  platform::unblock_interruptions();
  if (!made) {
    platform::close_file(files.source); // unread, as above
    undo_and_report(profile, rewrite, message_cannot_create, rewrite.given_path);
  }
  files.destination = rewrite.made.destination;
  files.source_name = files.destination_name = given_path;
}

run_failure finish_in_place(const tool_profile& profile, in_place_rewrite& rewrite,
                            run_failure failure) {
  platform::block_interruptions();
  platform::placing placed = platform::placing::failed;
  if (failure.stream == failed_stream::none) {
    names_now names = names_as_read(rewrite);
    if (names == names_now::taken_by_another_run) {
      placed = platform::placing::saved_name_taken;
    } else if (names == names_now::changed) {
      note_failure(failure, failed_stream::destination, platform::changed_meanwhile_error());
    } else {
      placed = platform::put_in_place(rewrite.made, rewrite.given_path.c_str(),
                                      rewrite.saved_path.c_str(), rewrite.method);
      if (placed != platform::placing::done && placed != platform::placing::saved_name_taken) {
        note_failure(failure, failed_stream::destination, platform::last_error());
      }
    }
  }
  switch (placed) {
  case platform::placing::done:
    // The run has converted: an interruption from now on, or one blocked, must not end it as
    // though nothing had changed.
    rewrite.stage = rewrite_stage::finished;
    platform::ignore_interruptions();
    break;
  case platform::placing::original_under_saved_name:
    // The new file goes; the original stays where it is, which the report names.
    platform::remove_new_file(rewrite.made);
    rewrite.stage = rewrite_stage::finished;
    rewrite.original_left_at = rewrite.saved_path;
    break;
  case platform::placing::original_under_temporary_name:
    rewrite.stage = rewrite_stage::finished;
    rewrite.original_left_at = rewrite.made.path;
    break;
  case platform::placing::saved_name_taken:
  case platform::placing::failed:
    undo_rewrite(rewrite);
    break;
  }
  platform::unblock_interruptions();
  if (placed == platform::placing::saved_name_taken) {
    // Another run took the name since the set-up, or is taking it, and the conversion is its.
    report_usage_and_exit(profile, message_about(message_cannot_rename, rewrite.saved_path));
  }
  return failure;
}

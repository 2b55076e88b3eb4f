// The in-place rewrite as one transaction. The user's file gets its .ORG name as a hard link,
// the new file is written beside it under a temporary name, and only once it is complete and on
// the disk does it take the given name, in one rename. Where no hard link can be made, the
// original is renamed to .ORG at that moment, right before the new file takes its name. Until
// then the given name holds the original: a failure, or an interruption, undoes what the
// rewrite made, and the folder is as it was. Once the new file has the name, the run has
// converted, whatever interruption comes after.
#pragma once

#include "run/frame.h"

#include <string>

// How far an in-place rewrite has come.
enum class rewrite_stage {
  nothing_made,  // the folder is as it was
  saved,         // the original has its saved name too, or that name is to be its at the end
  new_file_made, // and the new file has a temporary name
  finished,      // the new file has the given name: nothing is undone
};

struct in_place_rewrite {
  std::string given_path;
  std::string saved_path;
  platform::save_method method = platform::save_method::hard_link;
  platform::new_file made;
  platform::file_version original; // as the run opened it
  rewrite_stage stage = rewrite_stage::nothing_made;
  // Where a failure at the end left the original, when no longer under the given name.
  std::string original_left_at;
};

// Sets up the rewrite of the regular file `given_path`, which `files.source` has open unread:
// the original gets its .ORG name and is read under the name it keeps until the end, and the new
// file beside it is the destination. On failure the folder is as it was, and the run ends with
// the message.
void set_up_in_place(const tool_profile& profile, const std::string& given_path, file_set& files);

// Gives the complete, closed new file the given name, unless the run failed already (`failure`),
// or the given name no longer holds the file the run read, or undoes the rewrite. Returns the
// run's first failure, this one's where it had none; where another run took the saved name or is
// taking it, ends the run with the message.
run_failure finish_in_place(const tool_profile& profile, in_place_rewrite& rewrite,
                            run_failure failure);

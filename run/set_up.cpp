#include "run/console_text.h"
#include "run/fill_in.h"
#include "run/frame.h"
#include "run/in_place.h"
#include "run/naming.h"
#include "run/options.h"
#include "run/texts.h"

#include <string>

namespace {

std::string_view extension_of(std::string_view path) {
  std::size_t extension = find_extension(path);
  return extension == std::string_view::npos ? std::string_view() : path.substr(extension);
}

// A source named without an extension is a C source.
std::string source_path_for(std::string_view argument) {
  std::string path(argument);
  if (find_extension(path) == std::string::npos) {
    path += ".C";
  }
  return path;
}

// Opens the destination, refusing the source itself (by any name: creating it would empty it
// before it is read) and a file that existed read-only, before anything is emptied. A file this
// run creates has whatever permissions the user's umask gives it.
bool create_destination(const char* path, const platform::file_identity& source_identity,
                        platform::file& destination) {
  platform::file_identity identity;
  if (platform::names_standard_output(path)) {
    // Written where standard output points, after what is there: a preview appended to a log,
    // or between the lines of a group of commands. Standard output that is the source, as
    // `>> SETUP.ENV` makes it, would grow under the reading.
    if (!platform::open_standard_output(destination)) {
      return false;
    }
    if (platform::identify(destination, identity) && identity == source_identity) {
      platform::close_file(destination); // a copy of the descriptor, nothing written to it
      return false;
    }
    return true;
  }
  bool existed = false;
  if (!platform::open_destination(path, destination, existed)) {
    return false;
  }
  bool refused = (platform::identify(destination, identity) && identity == source_identity) ||
                 (existed && platform::is_read_only(destination)) ||
                 !platform::empty_file(destination);
  if (refused) {
    // Nothing was written to it, so its close cannot lose anything.
    platform::close_file(destination);
  }
  return !refused;
}

} // namespace

file_set set_up_files(const tool_profile& profile, int argument_count,
                      const char* const* arguments) {
  platform::prepare_process();
  const std::vector<std::string> words =
      platform::command_line_arguments(argument_count, arguments);
  if (words.size() < 2) {
    report_usage_and_exit(profile, std::nullopt);
  }
  if (words.size() == 2) {
    answer_if_option(profile, words[1]);
  }
  std::string source_path = platform::long_name_of(source_path_for(words[1]));
  const bool in_place = words.size() == 2 && is_environment_extension(extension_of(source_path));
  // Only a regular file has bytes to keep under its saved name; a FIFO would not even open until
  // something wrote to it.
  platform::kind_of_file kind =
      in_place ? platform::kind_of(source_path.c_str()) : platform::kind_of_file::regular;
  if (kind == platform::kind_of_file::other) {
    report_usage_and_exit(
        profile, message_about(message_cannot_rename, with_extension(source_path, ".ORG")));
  }
  file_set files;
  if (kind == platform::kind_of_file::none ||
      !platform::open_source(source_path.c_str(), files.source)) {
    report_usage_and_exit(profile, text_for_console(message_no_source));
  }
  if (in_place) {
    set_up_in_place(profile, source_path, files);
    return files;
  }

  platform::file_identity source_identity;
  if (!platform::identify(files.source, source_identity)) {
    report_usage_and_exit(profile, text_for_console(message_no_source));
  }
  std::string destination_path = words.size() > 2 ? words[2] : with_extension(source_path, ".ENV");
  if (!create_destination(destination_path.c_str(), source_identity, files.destination)) {
    report_usage_and_exit(profile, message_about(message_cannot_create, destination_path));
  }
  files.source_name = source_path;
  files.destination_name = destination_path;
  return files;
}

#include "fill_in.h"
#include "frame.h"
#include "naming.h"
#include "texts.h"

#include <string>

namespace {

// A message that names a path, the path as the messages print it.
std::string message_about(std::string_view message, std::string_view path) {
  return fill_in(message, platform::path_for_message(path));
}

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

// Rewrites the user's file in place: it gets the .ORG name and is opened under it as the source,
// and a new file takes the given name. When any step fails, what the steps before it did is taken
// back, so that the folder is as it was.
void set_up_in_place(const tool_profile& profile, const std::string& given_path, file_set& files) {
  // Nothing was read or written through this stream, so its close cannot lose anything.
  platform::close_file(files.source);
  std::string original_path = with_extension(given_path, ".ORG");
  platform::save_method method;
  if (!platform::save_as(given_path.c_str(), original_path.c_str(), method)) {
    report_usage_and_exit(profile, message_about(message_cannot_rename, original_path));
  }
  if (!platform::open_source(original_path.c_str(), files.source)) {
    platform::undo_save(given_path.c_str(), original_path.c_str(), method);
    report_usage_and_exit(profile, message_about(message_cannot_open_original, original_path));
  }
  if (!platform::replace_with_new_file(given_path.c_str(), original_path.c_str(), files.source,
                                       files.destination)) {
    platform::close_file(files.source); // unread, as above
    platform::undo_save(given_path.c_str(), original_path.c_str(), method);
    report_usage_and_exit(profile, message_about(message_cannot_create, given_path));
  }
}

// Opens the destination, refusing the source itself (by any name: creating it would empty it
// before it is read) and a file that existed read-only, before anything is emptied. A file this
// run creates has whatever permissions the user's umask gives it.
bool create_destination(const char* path, const platform::file_identity& source_identity,
                        platform::file& destination) {
  bool existed = false;
  if (!platform::open_destination(path, destination, existed)) {
    return false;
  }
  platform::file_identity identity;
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
  std::string source_path = platform::long_name_of(source_path_for(words[1]));
  file_set files;
  if (!platform::open_source(source_path.c_str(), files.source)) {
    report_usage_and_exit(profile, message_no_source);
  }

  if (words.size() == 2 && is_environment_extension(extension_of(source_path))) {
    set_up_in_place(profile, source_path, files);
    return files;
  }

  platform::file_identity source_identity;
  if (!platform::identify(files.source, source_identity)) {
    report_usage_and_exit(profile, message_no_source);
  }
  std::string destination_path = words.size() > 2 ? words[2] : with_extension(source_path, ".ENV");
  if (!create_destination(destination_path.c_str(), source_identity, files.destination)) {
    report_usage_and_exit(profile, message_about(message_cannot_create, destination_path));
  }
  return files;
}

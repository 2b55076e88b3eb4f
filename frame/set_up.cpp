#include "frame.h"
#include "naming.h"
#include "texts.h"

#include <string>

namespace {

// The message with `path` in place of its "%s"; any other "%" is text.
std::string fill_in(std::string_view message, std::string_view path) {
  std::size_t slot = message.find("%s");
  std::string filled(message.substr(0, slot));
  filled += path;
  filled += message.substr(slot + 2);
  return filled;
}

// A source named without an extension is a C source.
std::string source_path_for(std::string_view argument) {
  std::string path(argument);
  if (find_extension(path) == std::string::npos) {
    path += ".C";
  }
  return path;
}

// Gives the user's file the .ORG name and opens it under that name: the file that was read to
// see that the source exists is the one that is converted.
void save_original(const tool_profile& profile, const std::string& given_path, file_set& files,
                   platform::file_identity& identity) {
  // Nothing was read or written through this stream, so its close cannot lose anything.
  platform::close_file(files.source);
  std::string original_path = with_extension(given_path, ".ORG");
  if (!platform::save_as(given_path.c_str(), original_path.c_str())) {
    report_usage_and_exit(profile, fill_in(message_cannot_rename, original_path));
  }
  if (!platform::open_source(original_path.c_str(), files.source, identity)) {
    report_usage_and_exit(profile, fill_in(message_cannot_open_original, original_path));
  }
}

} // namespace

file_set set_up_files(const tool_profile& profile, int argument_count,
                      const char* const* arguments) {
  if (argument_count < 2) {
    report_usage_and_exit(profile, std::nullopt);
  }
  std::string source_path = source_path_for(arguments[1]);
  file_set files;
  platform::file_identity source_identity;
  if (!platform::open_source(source_path.c_str(), files.source, source_identity)) {
    report_usage_and_exit(profile, message_no_source);
  }

  if (argument_count == 2 &&
      is_environment_extension(std::string_view(source_path).substr(find_extension(source_path)))) {
    save_original(profile, source_path, files, source_identity);
    if (!platform::replace_with_new_file(source_path.c_str(), files.source, files.destination)) {
      report_usage_and_exit(profile, fill_in(message_cannot_create, source_path));
    }
    return files;
  }

  std::string destination_path =
      argument_count > 2 ? std::string(arguments[2]) : with_extension(source_path, ".ENV");
  if (!platform::create_destination(destination_path.c_str(), source_identity, files.destination)) {
    report_usage_and_exit(profile, fill_in(message_cannot_create, destination_path));
  }
  return files;
}

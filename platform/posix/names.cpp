// Names and arguments on POSIX systems, where a name is the bytes it was given.
#include "platform/platform.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool is_path_separator(char byte) {
  return byte == '/';
}

std::vector<std::string> command_line_arguments(int argument_count, const char* const* arguments) {
  return {arguments, arguments + argument_count};
}

std::string long_name_of(const std::string& path) {
  return path; // a name here has no other, shorter form
}

std::string path_for_message(std::string_view path) {
  return std::string(path); // names are bytes here, printed as they are
}

} // namespace platform

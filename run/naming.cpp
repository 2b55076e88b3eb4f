/*
 * Finds where a path's extension begins, tests an extension for .ENV and swaps one for another,
 * the swap resting on the same search.
 */
#include "run/naming.h"

#include "platform/platform.h"

namespace {

// Where the last component of `path`, the file's own name, begins.
std::size_t start_of_name(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !platform::is_path_separator(path[start - 1])) {
    --start;
  }
  return start;
}

// Changes only a to z, whatever the locale; other bytes pass as they are.
char to_ascii_upper(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte;
}

} // namespace

std::size_t find_extension(std::string_view path) {
  std::size_t start = start_of_name(path);
  std::string_view name = path.substr(start);
  if (name == "." || name == "..") {
    return std::string_view::npos;
  }
  std::size_t dot = name.rfind('.');
  // The dot counts from the name, so `start` is added: "a.b/c.ENV" gives 4 + 1 = 5.
  return dot == std::string_view::npos ? dot : start + dot;
}

bool is_environment_extension(std::string_view extension) {
  constexpr std::string_view environment = ".ENV";
  if (extension.size() != environment.size()) {
    return false;
  }
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (to_ascii_upper(extension[i]) != environment[i]) {
      return false;
    }
  }
  return true;
}

std::string with_extension(std::string_view path, std::string_view extension) {
  // Without an extension, npos makes substr take the whole path.
  std::string renamed(path.substr(0, find_extension(path)));
  renamed += extension;
  return renamed;
}

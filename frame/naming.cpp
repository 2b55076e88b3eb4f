#include "naming.h"

#include "platform.h"

namespace {

// Whether the component of `path` that holds position `dot` is "." or "..".
bool is_folder_dot(std::string_view path, std::size_t dot) {
  std::size_t start = dot;
  while (start > 0 && !platform::is_path_separator(path[start - 1])) {
    --start;
  }
  std::size_t stop = dot;
  while (stop < path.size() && !platform::is_path_separator(path[stop])) {
    ++stop;
  }
  std::string_view component = path.substr(start, stop - start);
  return component == "." || component == "..";
}

char to_ascii_upper(char byte) {
  return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
}

} // namespace

std::size_t find_extension(std::string_view path) {
  for (std::size_t dot = path.find('.'); dot != std::string_view::npos;
       dot = path.find('.', dot + 1)) {
    if (!is_folder_dot(path, dot)) {
      return dot;
    }
  }
  return std::string_view::npos;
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
  std::string renamed(path.substr(0, find_extension(path)));
  renamed += extension;
  return renamed;
}

// A conversion written for clarity alone, whole input at once, to check the programs against.
#pragma once

#include <string>
#include <string_view>

enum class tool { unspool, respool };

std::string reference_conversion(tool program, std::string_view input);

// The lines of `input`: each up to and including its LF, the last one possibly without.
template <typename Visit>
void for_each_line(std::string_view input, Visit visit) {
  while (!input.empty()) {
    std::size_t line_feed = input.find('\n');
    std::size_t length = line_feed == std::string_view::npos ? input.size() : line_feed + 1;
    visit(input.substr(0, length));
    input.remove_prefix(length);
  }
}

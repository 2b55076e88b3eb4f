// The scanner's searches through the text of a line a byte at a time: the reference for the
// vector searches, and the searches of processors that have none.
#pragma once

#include "scan_stream.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<bool, 256> ends_text = [] {
  std::array<bool, 256> table{};
  table['&'] = true;
  table['\n'] = true;
  return table;
}();

struct scalar_text_search {
  static std::size_t copy_text(const char* text, char* out) {
    const char* byte = text;
    while (!ends_text[static_cast<unsigned char>(*byte)]) {
      *out++ = *byte++;
    }
    return static_cast<std::size_t>(byte - text);
  }

  // memchr goes from "&" to "&"; most of them are in the middle of a line.
  static const char* find_line_ampersand(const char* from, const char* end, bool line_starts) {
    for (const char* search = from;;) {
      const auto* ampersand = static_cast<const char*>(
          std::memchr(search, '&', static_cast<std::size_t>(end - search)));
      if (ampersand == nullptr) {
        return end;
      }
      if (ampersand == from ? line_starts : ampersand[-1] == '\n') {
        return ampersand;
      }
      search = ampersand + 1;
    }
  }
};

} // namespace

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
  static const char* copy_lines(const char* from, const char* end, bool line_starts, char* out) {
    const char* ampersand = end;
    for (const char* search = from;;) {
      const auto* found = static_cast<const char*>(
          std::memchr(search, '&', static_cast<std::size_t>(end - search)));
      if (found == nullptr) {
        break;
      }
      if (found == from ? line_starts : found[-1] == '\n') {
        ampersand = found;
        break;
      }
      search = found + 1;
    }
    std::memcpy(out, from, static_cast<std::size_t>(ampersand - from));
    return ampersand;
  }
};

} // namespace

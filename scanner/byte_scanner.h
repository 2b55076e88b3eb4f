// The line scanner a byte at a time, for processors without the vector kernels of the window
// scanner (window_scanner.h), whose result this is byte for byte. A line is the bytes up to and
// including the next LF, or the rest of the input. Its first two bytes decide: a literal prefix
// makes every literal of the line converted, anything else has the line copied unchanged. Lines
// and literals may be of any length and may cross the blocks the input is read in: the scanner
// and the converters take bytes from the stream, and the stream reads the next block when one is
// used up.
//
// The loop is a template over the program's profile and its converter, so that the two compile
// into one body. A converter is a type with
//
//   static void convert_digits(scan_stream& stream);
//     Called with the output prefix written and the stream on the byte after the literal prefix,
//     it takes the literal's digits, writes their conversion, and leaves the stream on the first
//     byte that is not a digit.
//   static bool convert_in_block(const char*& next, char*& out, const char* end);
//     The same for the common case, on the scanner's own copies of the stream's positions, in the
//     block that ends at `end`: a literal that ends before `end` is converted and true returned;
//     of one that reaches it nothing is taken, and convert_digits takes it from the stream.
#pragma once

#include "run/frame.h"
#include "scanner/stream.h"

#include <cstddef>
#include <cstring>

namespace {

template <const tool_profile& profile>
bool is_marker(char byte) {
  return lower_case(byte) == lower_case(profile.marker_letter);
}

// Copies the bytes from `text` up to the first "&" or LF to `out`, and returns how many. The
// sentinel after the block stops it there.
inline std::size_t copy_text(const char* text, char* out) {
  const char* byte = text;
  while (*byte != '&' && *byte != '\n') {
    *out++ = *byte++;
  }
  return static_cast<std::size_t>(byte - text);
}

// Finds the first "&" in [from, end) that begins a line, or `end`, and copies the bytes before it
// to `out`; `line_starts` says whether a line begins at `from`. memchr goes from "&" to "&"; most
// of them are in the middle of a line.
inline const char* copy_lines(const char* from, const char* end, bool line_starts, char* out) {
  const char* ampersand = end;
  for (const char* search = from;;) {
    const auto* found =
        static_cast<const char*>(std::memchr(search, '&', static_cast<std::size_t>(end - search)));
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

// Whether the byte at `at` begins a line.
inline bool starts_line(const scan_stream& stream, const char* at) {
  return (at == stream.block.data() ? stream.byte_before : at[-1]) == '\n';
}

// Copies lines up to the first one that begins with a literal prefix, and writes the output
// prefix in its place. Only an "&" at the start of a line can begin one, so the search goes from
// such "&" to the next, and the lines between go out as one run. False at the end of the input.
template <const tool_profile& profile, typename converter>
bool copy_to_processed_line(scan_stream& stream) {
  for (;;) {
    const char* ampersand =
        copy_lines(stream.next, stream.end, starts_line(stream, stream.next), stream.out);
    stream.out += ampersand - stream.next;
    if (ampersand == stream.end) {
      stream.next = stream.end;
      if (!refill(stream)) {
        return false;
      }
      continue;
    }
    // The output prefix begins with "&" too, so the "&" goes out whatever follows it.
    *stream.out++ = '&';
    stream.next = ampersand + 1;
    if (stream.next == stream.end && !refill(stream)) {
      return false;
    }
    if (is_marker<profile>(*stream.next)) {
      *stream.out++ = output_prefix_letter<profile>();
      ++stream.next;
      return true;
    }
    // A line that begins with "&" and another byte is copied.
  }
}

// Converts the literals of a processed line and copies the text between them, from the digits
// of its first literal to its end. The stream's positions are kept in locals, and written back
// only where a block ends: every byte written through a char pointer could change the stream's
// fields, and the compiler would read them again after each.
template <const tool_profile& profile, typename converter>
void process_line(scan_stream& stream) {
  const char* next = stream.next;
  char* out = stream.out;
  // Gives the stream its positions back for a call that takes them from there, and takes them
  // back after it.
  auto through_stream = [&](auto call) {
    stream.next = next;
    stream.out = out;
    bool result = call();
    next = stream.next;
    out = stream.out;
    return result;
  };
  for (;;) {
    if (!converter::convert_in_block(next, out, stream.end)) {
      through_stream([&] {
        converter::convert_digits(stream);
        return true;
      });
    }
    for (;;) {
      std::size_t count = copy_text(next, out);
      next += count;
      out += count;
      if (next == stream.end) {
        if (!through_stream([&] { return refill(stream); })) {
          return;
        }
        continue;
      }
      // A line end or an "&", which the output prefix begins with too: either goes out.
      char stop = *next++;
      *out++ = stop;
      if (stop == '\n') {
        through_stream([] { return true; });
        return;
      }
      if (next == stream.end && !through_stream([&] { return refill(stream); })) {
        return;
      }
      if (is_marker<profile>(*next)) {
        *out++ = output_prefix_letter<profile>();
        ++next;
        break;
      }
    }
  }
}

// The line scanner of `profile` with `converter`, from the first block read.
template <const tool_profile& profile, typename converter>
void scan_bytes(scan_stream& stream) {
  while (copy_to_processed_line<profile, converter>(stream)) {
    process_line<profile, converter>(stream);
  }
}

} // namespace

// The line scanner's loop. A line is the bytes up to and including the next LF, or the rest of the
// input. Its first two bytes decide: a literal prefix makes every literal of the line converted,
// anything else has the line copied unchanged. Lines and literals may be of any length and may
// cross the blocks the input is read in: the scanner and the converters take bytes from the stream,
// and the stream reads the next block when one is used up.
//
// The loop is a template over the program's profile and a path, so that the digit converter and
// the searches of one instruction set compile into one body with it. A path is a type with
//
//   static void convert_digits(scan_stream& stream);
//     The digit converter. Called with the output prefix written and the stream on the byte after
//     the literal prefix, it takes the literal's digits, writes their conversion, and leaves the
//     stream on the first byte that is not a digit.
//   static std::size_t copy_text(const char* text, char* out);
//     Copies the bytes from `text` up to the first "&" or LF to `out`, and returns how many. The
//     sentinel after the block stops it there.
//   static const char* find_line_ampersand(const char* from, const char* end, bool line_starts);
//     The first "&" in [from, end) that begins a line, or `end`; `line_starts` says whether a
//     line begins at `from`.
//
// Each path's translation unit instantiates the loop for the instruction set it is compiled for.
// Everything here has internal linkage, so that a copy compiled for one instruction set never
// stands in for the copy of another when the programs are linked.
#pragma once

#include "frame.h"
#include "scan_stream.h"

#include <cstring>

namespace {

template <const tool_profile& profile>
bool is_marker(char byte) {
  constexpr char lower_marker = static_cast<char>(profile.marker_letter | 0x20);
  return (byte | 0x20) == lower_marker;
}

inline void put_bytes(scan_stream& stream, const char* bytes, std::size_t count) {
  std::memcpy(stream.out, bytes, count);
  stream.out += count;
}

template <const tool_profile& profile>
void put_output_prefix(scan_stream& stream) {
  static constexpr char prefix[2] = {profile.output_prefix[0], profile.output_prefix[1]};
  put_bytes(stream, prefix, 2);
}

// Whether the byte at `at` begins a line.
inline bool starts_line(const scan_stream& stream, const char* at) {
  return (at == stream.block.data() ? stream.byte_before : at[-1]) == '\n';
}

// Copies lines up to the first one that begins with a literal prefix, and writes the output
// prefix in its place. Only an "&" at the start of a line can begin one, so the search goes from
// such "&" to the next, and the lines between go out as one run. False at the end of the input.
template <const tool_profile& profile, typename path>
bool copy_to_processed_line(scan_stream& stream) {
  for (;;) {
    const char* ampersand =
        path::find_line_ampersand(stream.next, stream.end, starts_line(stream, stream.next));
    put_bytes(stream, stream.next, static_cast<std::size_t>(ampersand - stream.next));
    if (ampersand == stream.end) {
      stream.next = stream.end;
      if (!refill(stream)) {
        return false;
      }
      continue;
    }
    stream.next = ampersand + 1;
    if (stream.next == stream.end && !refill(stream)) {
      put_bytes(stream, "&", 1);
      return false;
    }
    if (is_marker<profile>(*stream.next)) {
      put_output_prefix<profile>(stream);
      ++stream.next;
      return true;
    }
    put_bytes(stream, "&", 1); // a line that begins with "&" and another byte is copied
  }
}

// Converts the literals of a processed line and copies the text between them, from the digits
// of its first literal to its end.
template <const tool_profile& profile, typename path>
void process_line(scan_stream& stream) {
  for (;;) {
    path::convert_digits(stream);
    for (;;) {
      std::size_t count = path::copy_text(stream.next, stream.out);
      stream.next += count;
      stream.out += count;
      if (stream.next == stream.end) {
        if (!refill(stream)) {
          return;
        }
        continue;
      }
      char stop = *stream.next++;
      if (stop == '\n') {
        put_bytes(stream, "\n", 1);
        return;
      }
      if (stream.next == stream.end && !refill(stream)) {
        put_bytes(stream, "&", 1);
        return;
      }
      if (is_marker<profile>(*stream.next)) {
        put_output_prefix<profile>(stream);
        ++stream.next;
        break;
      }
      put_bytes(stream, "&", 1);
    }
  }
}

// The line scanner of `profile` on `path`, from the first block read.
template <const tool_profile& profile, typename path>
void scan_lines(scan_stream& stream) {
  while (copy_to_processed_line<profile, path>(stream)) {
    process_line<profile, path>(stream);
  }
}

} // namespace

// The line scanner. A line is the bytes up to and including the next LF, or the rest of the
// input. Its first two bytes decide: a literal prefix makes every literal of the line converted,
// anything else has the line copied unchanged. Lines and literals may be of any length and may
// cross the blocks the input is read in, so the scanner carries its place from block to block.
#include "scanner.h"
#include "frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes on their way to the destination. After a failed write nothing more is written: the
// destination is incomplete whatever follows, and the run ends with that status.
struct destination_buffer {
  platform::file file;
  bool failed = false;
  std::size_t used = 0;
  std::span<char> bytes;
};

void flush(destination_buffer& out) {
  if (!out.failed && out.used > 0 && !platform::write_all(out.file, out.bytes.data(), out.used)) {
    out.failed = true;
  }
  out.used = 0;
}

// Past the end of the buffer: what it holds goes out first, and a long run goes out from where
// it is, without a copy.
void put_beyond_room(destination_buffer& out, const char* bytes, std::size_t count) {
  flush(out);
  if (count >= out.bytes.size()) {
    if (!out.failed && !platform::write_all(out.file, bytes, count)) {
      out.failed = true;
    }
    return;
  }
  std::memcpy(out.bytes.data(), bytes, count);
  out.used = count;
}

void put(destination_buffer& out, const char* bytes, std::size_t count) {
  if (count > out.bytes.size() - out.used) {
    put_beyond_room(out, bytes, count);
    return;
  }
  std::memcpy(out.bytes.data() + out.used, bytes, count);
  out.used += count;
}

void put(destination_buffer& out, std::string_view text) {
  put(out, text.data(), text.size());
}

// The output prefix is two bytes; copied as such, it takes no library call.
void put_prefix(destination_buffer& out, const tool_profile& profile) {
  if (out.bytes.size() - out.used < 2) {
    flush(out);
  }
  std::memcpy(out.bytes.data() + out.used, profile.output_prefix.data(), 2);
  out.used += 2;
}

// Where the scanner stands between two bytes of the input.
enum class scan_position {
  line_start,            // before the first byte of a line
  after_first_ampersand, // the line began with an "&", which is not written yet
  in_copied_line,        // the line is copied unchanged up to its LF
  in_processed_line,     // the line began with a literal prefix
  after_ampersand,       // an "&" of a processed line, not written yet, ended a block
  in_literal,            // after the prefix of a literal, among its digits
};

struct scan_state {
  scan_position position = scan_position::line_start;
  // Digits of a literal that ended a block and that the converter has not taken yet.
  std::vector<char> held_digits;
};

bool is_marker(const tool_profile& profile, char byte) {
  return byte == profile.marker_letter || byte == (profile.marker_letter | 0x20);
}

// Converts what the converter takes of `digits`, and returns the rest.
std::span<const char> convert_run(const tool_profile& profile, std::span<const char> digits,
                                  bool literal_complete, destination_buffer& out) {
  while (!digits.empty() && !out.failed) {
    if (out.bytes.size() - out.used < minimum_converter_room) {
      flush(out);
    }
    std::span<char> room(out.bytes.data() + out.used, out.bytes.size() - out.used);
    digit_conversion done = profile.convert_digits(digits, literal_complete, room);
    if (done.digits_used == 0) {
      break; // the converter waits for the rest of the literal
    }
    out.used += done.bytes_written;
    digits = digits.subspan(done.digits_used);
  }
  return digits;
}

// Hands a run of a literal's digits to the converter, after those held from earlier blocks,
// and holds what it leaves.
void convert_digits(const tool_profile& profile, scan_state& state, std::span<const char> run,
                    bool literal_complete, destination_buffer& out) {
  std::vector<char>& held = state.held_digits;
  if (held.empty()) {
    std::span<const char> rest = convert_run(profile, run, literal_complete, out);
    held.assign(rest.begin(), rest.end());
    return;
  }
  held.insert(held.end(), run.begin(), run.end());
  std::span<const char> rest = convert_run(profile, held, literal_complete, out);
  held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(rest.size()));
}

// Copies lines up to the first one that begins with a literal prefix. Only an "&" at the start
// of a line can begin one, so the search goes from "&" to "&", and the lines between them go out
// as one run, without a look at each line end.
const char* copy_lines(const tool_profile& profile, scan_state& state, const char* cursor,
                       const char* end, destination_buffer& out) {
  const char* search = cursor;
  for (;;) {
    auto ampersand =
        static_cast<const char*>(std::memchr(search, '&', static_cast<std::size_t>(end - search)));
    if (ampersand == nullptr) {
      put(out, cursor, static_cast<std::size_t>(end - cursor));
      state.position = end[-1] == '\n' ? scan_position::line_start : scan_position::in_copied_line;
      return end;
    }
    bool starts_line =
        ampersand == cursor ? state.position == scan_position::line_start : ampersand[-1] == '\n';
    if (starts_line && (ampersand + 1 == end || is_marker(profile, ampersand[1]))) {
      put(out, cursor, static_cast<std::size_t>(ampersand - cursor));
      if (ampersand + 1 == end) {
        state.position = scan_position::after_first_ampersand;
        return end;
      }
      // The line's first literal is converted with the rest of the line.
      state.position = scan_position::in_processed_line;
      return ampersand;
    }
    search = ampersand + 1;
  }
}

const char* end_of_digits(const tool_profile& profile, const char* cursor, const char* end) {
  while (cursor < end && (*profile.digits)[static_cast<unsigned char>(*cursor)]) {
    ++cursor;
  }
  return cursor;
}

// Copies the text of a processed line and converts its literals, up to the end of the line or
// of the block. The text between the literals of such a line is short, so it is copied byte by
// byte, straight into the buffer.
const char* process_line_text(const tool_profile& profile, scan_state& state, const char* cursor,
                              const char* end, destination_buffer& out) {
  while (cursor < end) {
    if (out.used == out.bytes.size()) {
      flush(out);
    }
    char* next = out.bytes.data() + out.used;
    const char* stop =
        cursor + std::min(static_cast<std::size_t>(end - cursor), out.bytes.size() - out.used);
    while (cursor < stop && *cursor != '&') {
      char byte = *cursor++;
      *next++ = byte;
      if (byte == '\n') {
        out.used = static_cast<std::size_t>(next - out.bytes.data());
        state.position = scan_position::line_start;
        return cursor;
      }
    }
    out.used = static_cast<std::size_t>(next - out.bytes.data());
    if (cursor == stop) {
      continue; // the buffer is full, or the block ends
    }
    if (cursor + 1 == end) {
      state.position = scan_position::after_ampersand;
      return end;
    }
    if (!is_marker(profile, cursor[1])) {
      put(out, "&");
      ++cursor;
      continue;
    }
    put_prefix(out, profile);
    cursor += 2;
    // A literal that ends within the block, as nearly all do, is converted here and now.
    const char* digits_end = end_of_digits(profile, cursor, end);
    if (digits_end == end) {
      state.position = scan_position::in_literal;
      return cursor;
    }
    std::span<const char> digits(cursor, digits_end);
    if (out.bytes.size() - out.used < minimum_converter_room) {
      flush(out);
    }
    digit_conversion done = profile.convert_digits(
        digits, true, std::span<char>(out.bytes.data() + out.used, out.bytes.size() - out.used));
    out.used += done.bytes_written;
    if (done.digits_used < digits.size()) {
      convert_run(profile, digits.subspan(done.digits_used), true, out); // a long literal
    }
    cursor = digits_end;
  }
  return end;
}

// Converts the digits of the literal from the cursor on, up to its end or the end of the block.
const char* take_literal(const tool_profile& profile, scan_state& state, const char* cursor,
                         const char* end, destination_buffer& out) {
  const char* digits_end = end_of_digits(profile, cursor, end);
  bool literal_complete = digits_end < end;
  convert_digits(profile, state,
                 std::span<const char>(cursor, static_cast<std::size_t>(digits_end - cursor)),
                 literal_complete, out);
  if (literal_complete) {
    state.position = scan_position::in_processed_line;
  }
  return digits_end;
}

// Scans one block of the input.
void scan_block(const tool_profile& profile, scan_state& state, const char* cursor, const char* end,
                destination_buffer& out) {
  while (cursor < end && !out.failed) {
    switch (state.position) {
    case scan_position::line_start:
    case scan_position::in_copied_line:
      cursor = copy_lines(profile, state, cursor, end, out);
      break;

    case scan_position::after_first_ampersand:
    case scan_position::after_ampersand:
      // The "&" held back at the end of the last block, and the byte after it.
      if (is_marker(profile, *cursor)) {
        put_prefix(out, profile);
        ++cursor;
        state.position = scan_position::in_literal;
      } else {
        put(out, "&");
        state.position = state.position == scan_position::after_first_ampersand
                             ? scan_position::in_copied_line
                             : scan_position::in_processed_line;
      }
      break;

    case scan_position::in_processed_line:
      cursor = process_line_text(profile, state, cursor, end, out);
      break;

    case scan_position::in_literal:
      cursor = take_literal(profile, state, cursor, end, out);
      break;
    }
  }
}

// The input ended: what the scanner held back goes out as the end of the last line.
void finish_scan(const tool_profile& profile, scan_state& state, destination_buffer& out) {
  switch (state.position) {
  case scan_position::after_first_ampersand:
  case scan_position::after_ampersand:
    put(out, "&");
    break;
  case scan_position::in_literal:
    convert_digits(profile, state, {}, true, out);
    break;
  case scan_position::line_start:
  case scan_position::in_copied_line:
  case scan_position::in_processed_line:
    break;
  }
}

} // namespace

int convert_lines(const tool_profile& profile, file_set files) {
  static_assert(io_block_size >= minimum_converter_room);
  char input_block[io_block_size];
  char output_block[io_block_size];
  return convert_lines_through(profile, files, input_block, output_block);
}

int convert_lines_through(const tool_profile& profile, file_set files, std::span<char> input_block,
                          std::span<char> output_block) {
  destination_buffer out;
  out.file = files.destination;
  out.bytes = output_block;
  scan_state state;

  bool read_failed = false;
  while (!out.failed) {
    std::ptrdiff_t count =
        platform::read_block(files.source, input_block.data(), input_block.size());
    if (count <= 0) {
      read_failed = count < 0;
      break;
    }
    scan_block(profile, state, input_block.data(), input_block.data() + count, out);
  }
  // After a failed read the input did not end here: a literal held back is not complete, and
  // converting it as if it were would write a wrong value.
  if (!read_failed) {
    finish_scan(profile, state, out);
  }
  flush(out);

  // Everything of the source that matters has been read: a failing close cannot change the result.
  platform::close_file(files.source);
  bool destination_closed = platform::close_file(files.destination);
  return read_failed || out.failed || !destination_closed ? status_destination_incomplete
                                                          : status_converted;
}

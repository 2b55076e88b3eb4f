// The line scanner. A line is the bytes up to and including the next LF, or the rest of the
// input. Its first two bytes decide: a literal prefix makes every literal of the line converted,
// anything else has the line copied unchanged. Lines and literals may be of any length and may
// cross the blocks the input is read in, so the scanner carries its place from block to block.
#include "frame.h"

#include <cstring>
#include <vector>

namespace {

// Both streams move in blocks of this size: large enough that the cost of a system call is
// spread over many lines, small enough to stay in the cache with the code that scans it.
constexpr std::size_t io_block_size = 128 * 1024;

// Bytes on their way to the destination. After a failed write nothing more is written: the
// destination is incomplete whatever follows, and the run ends with that status.
struct destination_buffer {
  platform::file file;
  bool failed = false;
  std::size_t used = 0;
  char bytes[io_block_size];
};

void flush(destination_buffer& out) {
  if (!out.failed && out.used > 0 && !platform::write_all(out.file, out.bytes, out.used)) {
    out.failed = true;
  }
  out.used = 0;
}

void put(destination_buffer& out, const char* bytes, std::size_t count) {
  if (count > sizeof out.bytes - out.used) {
    flush(out);
    if (count >= sizeof out.bytes) {
      // A long run goes out from where it is, without a copy.
      if (!out.failed && !platform::write_all(out.file, bytes, count)) {
        out.failed = true;
      }
      return;
    }
  }
  std::memcpy(out.bytes + out.used, bytes, count);
  out.used += count;
}

void put(destination_buffer& out, std::string_view text) {
  put(out, text.data(), text.size());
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

// Hands a run of a literal's digits to the converter, and holds what it leaves.
void convert_digits(const tool_profile& profile, scan_state& state, std::span<const char> run,
                    bool literal_complete, destination_buffer& out) {
  std::vector<char>& held = state.held_digits;
  bool from_held = !held.empty();
  if (from_held) {
    held.insert(held.end(), run.begin(), run.end());
  }
  std::span<const char> digits = from_held ? std::span<const char>(held) : run;
  while (!digits.empty() && !out.failed) {
    if (sizeof out.bytes - out.used < minimum_converter_room) {
      flush(out);
    }
    std::span<char> room(out.bytes + out.used, sizeof out.bytes - out.used);
    digit_conversion done = profile.convert_digits(digits, literal_complete, room);
    if (done.digits_used == 0) {
      break; // the converter waits for the rest of the literal
    }
    out.used += done.bytes_written;
    digits = digits.subspan(done.digits_used);
  }
  if (from_held) {
    held.erase(held.begin(), held.end() - static_cast<std::ptrdiff_t>(digits.size()));
  } else {
    held.assign(digits.begin(), digits.end());
  }
}

// Scans one block of the input. Bytes that go out unchanged are written as one run from
// `unchanged` up to the next byte that is rewritten or held back.
void scan_block(const tool_profile& profile, scan_state& state, const char* cursor, const char* end,
                destination_buffer& out) {
  const char* unchanged = cursor;
  const char* next_line_feed = nullptr; // valid while not behind the cursor; `end` when none
  auto line_end = [&]() {
    if (next_line_feed == nullptr || next_line_feed < cursor) {
      const void* found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor));
      next_line_feed = found ? static_cast<const char*>(found) : end;
    }
    return next_line_feed == end ? end : next_line_feed + 1;
  };
  // Writes the unchanged run before the cursor, then `text` in place of `skipped` input bytes.
  auto rewrite = [&](std::string_view text, std::size_t skipped) {
    put(out, unchanged, static_cast<std::size_t>(cursor - unchanged));
    put(out, text);
    cursor += skipped;
    unchanged = cursor;
  };

  while (cursor < end && !out.failed) {
    switch (state.position) {
    case scan_position::line_start:
      if (*cursor != '&') {
        state.position = scan_position::in_copied_line;
      } else if (cursor + 1 == end) {
        rewrite("", 1);
        state.position = scan_position::after_first_ampersand;
      } else if (is_marker(profile, cursor[1])) {
        rewrite(profile.output_prefix, 2);
        state.position = scan_position::in_literal;
      } else {
        state.position = scan_position::in_copied_line;
      }
      break;

    case scan_position::after_first_ampersand:
    case scan_position::after_ampersand:
      if (is_marker(profile, *cursor)) {
        rewrite(profile.output_prefix, 1);
        state.position = scan_position::in_literal;
      } else {
        rewrite("&", 0);
        state.position = state.position == scan_position::after_first_ampersand
                             ? scan_position::in_copied_line
                             : scan_position::in_processed_line;
      }
      break;

    case scan_position::in_copied_line:
      cursor = line_end();
      if (next_line_feed != end) {
        state.position = scan_position::line_start;
      }
      break;

    case scan_position::in_processed_line: {
      const char* stop = line_end();
      bool line_ends = next_line_feed != end;
      const void* found = std::memchr(cursor, '&', static_cast<std::size_t>(stop - cursor));
      if (found == nullptr) {
        cursor = stop;
        if (line_ends) {
          state.position = scan_position::line_start;
        }
        break;
      }
      cursor = static_cast<const char*>(found);
      if (cursor + 1 == end) {
        rewrite("", 1);
        state.position = scan_position::after_ampersand;
      } else if (is_marker(profile, cursor[1])) {
        rewrite(profile.output_prefix, 2);
        state.position = scan_position::in_literal;
      } else {
        ++cursor;
      }
      break;
    }

    case scan_position::in_literal: {
      const char* digits_end = cursor;
      while (digits_end < end && (*profile.digits)[static_cast<unsigned char>(*digits_end)]) {
        ++digits_end;
      }
      bool literal_complete = digits_end < end;
      convert_digits(profile, state,
                     std::span<const char>(cursor, static_cast<std::size_t>(digits_end - cursor)),
                     literal_complete, out);
      cursor = digits_end;
      unchanged = cursor;
      if (literal_complete) {
        state.position = scan_position::in_processed_line;
      }
      break;
    }
    }
  }
  put(out, unchanged, static_cast<std::size_t>(cursor - unchanged));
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
  char block[io_block_size];
  destination_buffer out;
  out.file = files.destination;
  scan_state state;

  bool read_failed = false;
  while (!out.failed) {
    std::ptrdiff_t count = platform::read_block(files.source, block, sizeof block);
    if (count <= 0) {
      read_failed = count < 0;
      break;
    }
    scan_block(profile, state, block, block + count, out);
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

// The conversion frame: everything UNSPOOL and RESPOOL do alike. A program is the frame run
// with its own tool_profile.
#pragma once

#include "platform.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// Exit statuses of both programs.
inline constexpr int status_converted = 0;
inline constexpr int status_usage_or_file_error = 1;
inline constexpr int status_destination_incomplete = 255;

// Both streams move in blocks of this size: large enough that the cost of a system call is
// spread over many lines, small enough to stay in the cache with the code that scans it.
inline constexpr std::size_t io_block_size = 128 * 1024;

// Which bytes a converter takes as digits, indexed by byte value.
using digit_table = std::array<bool, 256>;

constexpr digit_table make_digit_table(std::string_view digits) {
  digit_table table{};
  for (char digit : digits) {
    table[static_cast<unsigned char>(digit)] = true;
  }
  return table;
}

// What one call of a digit converter did.
struct digit_conversion {
  std::size_t digits_used;
  std::size_t bytes_written;
};

// Converts digits of one literal into the other base and writes them to `out`. `digits` holds
// digits only, from the first one not yet converted; `literal_complete` says that no more follow.
// A converter takes as many digits as it can convert into the room of `out`, and none while it
// needs the rest of the literal to know how to group them; the frame hands those back, with the
// digits that follow, on the next call. Given the whole literal and at least
// `minimum_converter_room` bytes of room, it takes at least one digit.
using digit_converter = digit_conversion (*)(std::span<const char> digits, bool literal_complete,
                                             std::span<char> out);

inline constexpr std::size_t minimum_converter_room = 64;

// The constants that make the frame one program or the other.
struct tool_profile {
  std::array<std::string_view, 4> usage_lines;
  std::string_view message_frame; // holds one "%s", where the message goes
  char marker_letter;             // upper case; the input may have either case
  std::string_view output_prefix; // two bytes, written in place of a literal prefix
  const digit_table* digits;
  digit_converter convert_digits;
};

// The two streams of one run, open from set_up_files until convert_lines closes them.
struct file_set {
  platform::file source;
  platform::file destination;
};

// Prints the usage text and, when given, the message inside the profile's message frame, then
// ends the program with status_usage_or_file_error.
[[noreturn]] void report_usage_and_exit(const tool_profile& profile,
                                        std::optional<std::string_view> message);

// Opens the source and creates the destination named by the command line, saving an .ENV source
// as .ORG first when it is rewritten in place. Returns only when both are open.
file_set set_up_files(const tool_profile& profile, int argument_count,
                      const char* const* arguments);

// Converts the whole source into the destination, closes both, and returns the exit status.
int convert_lines(const tool_profile& profile, file_set files);

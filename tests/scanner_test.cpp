// The scanner gives what the reference model gives on every path the processor runs, whatever the
// sizes of its buffers: each input is read in blocks of several small sizes and written in chunks
// of every size up to past the longest pattern, from a source that can be read ahead and from one
// that cannot, so that the blocks and the chunks end at each byte of each state of a line.
#include "memory_io.h"
#include "processor_paths.h"
#include "reference_model.h"
#include "respool_profile.h"
#include "unspool_profile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct scanner_case {
  std::string title;
  tool program;
  std::string input;
};

void PrintTo(const scanner_case& test, std::ostream* stream) {
  *stream << test.title;
}

std::string literals_of_every_length(char marker, std::string_view digits, std::size_t longest) {
  std::string text = std::string("&") + marker;
  for (std::size_t length = 0; length <= longest; ++length) {
    for (std::size_t i = 0; i < length; ++i) {
      text += digits[(length + i) % digits.size()];
    }
    text += length % 3 == 0   ? std::string("&") + marker
            : length % 3 == 1 ? ","
                              : " & x\n&" + std::string(1, marker);
  }
  return text + "\n";
}

// Copied lines of every length between processed ones, so that the line end before a processed
// line falls on every byte of a vector search's round, and so does an "&" in a copied line.
std::string copied_lines_of_every_length(char marker, std::string_view digits) {
  std::string text;
  for (std::size_t length = 0; length <= 140; ++length) {
    std::string copied(length, 'x');
    if (length > 2) {
      copied[length / 2] = '&'; // not at the start of its line: the line stays copied
      copied[length / 2 + 1] = marker;
    }
    text += copied + "\n&" + marker + std::string(digits.substr(0, length % digits.size())) + "\n";
  }
  return text;
}

// A literal ended by each byte value in turn, after every number of digits up to 8, where the
// converters look at a byte at a time or at eight at once, and after 9 to 59, where the vector
// loops decide, at a different place of a vector for each byte.
std::string literal_ends_at_every_byte(char marker, std::string_view digits) {
  std::string text;
  for (int byte = 0; byte < 256; ++byte) {
    for (int length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9 + byte % 51}) {
      text += std::string("&") + marker;
      for (int i = 0; i < length; ++i) {
        text += digits[static_cast<std::size_t>(byte + i) % digits.size()];
      }
      text += static_cast<char>(byte);
      // Digits after the byte up to the eighth, so that a byte taken for a digit would make
      // eight of them.
      text += std::string(static_cast<std::size_t>(std::max(0, 7 - length)), '1') + "x\n";
    }
  }
  return text;
}

// Literals longer than the windows the window scanner classifies ahead of the one it writes,
// each of a length that leaves a different group at its start, from a different byte of a window
// on, and a literal that ends where the next classified window would begin.
std::string literals_longer_than_a_pass(std::string_view digits) {
  std::string text;
  for (std::size_t length : std::initializer_list<std::size_t>{1087, 1088, 1089, 1090, 1151, 1152,
                                                               1153, 2050, 4097, 1030}) {
    text += "&B" + std::string(length % 7, '1') + ",&B";
    for (std::size_t i = 0; i < length; ++i) {
      text += digits[(length + i) % digits.size()];
    }
    text += ",\n";
  }
  return text;
}

std::vector<scanner_case> scanner_cases() {
  return {
      {"unspool_literals_of_every_length", tool::unspool,
       literals_of_every_length('H', "0123456789ABCDEFabcdef", 48)},
      {"respool_literals_of_every_length", tool::respool,
       literals_of_every_length('B', "0110100", 80)},
      {"unspool_copied_lines_of_every_length", tool::unspool,
       copied_lines_of_every_length('H', "0123456789ABCDEF")},
      {"respool_copied_lines_of_every_length", tool::respool,
       copied_lines_of_every_length('B', "0110100111")},
      {"unspool_literal_ends_at_every_byte", tool::unspool,
       literal_ends_at_every_byte('H', "0123456789ABCDEFabcdef")},
      {"respool_literal_ends_at_every_byte", tool::respool, literal_ends_at_every_byte('B', "01")},
      {"unspool_long_text_after_a_literal", tool::unspool,
       "&H1" + std::string(3'000, 'x') + "\r\n&H2 y\r\n"},
      {"respool_long_text_after_a_literal", tool::respool,
       "&B1" + std::string(3'000, 'x') + "\r\n&B10 y\r\n"},
      {"respool_runs_of_digits_longer_than_a_vector", tool::respool,
       "&B1 " + std::string(150, '1') + "&B10 " + std::string(70, '0') + "\n&B" +
           std::string(130, '1') + "x\n"},
      {"respool_literals_longer_than_a_pass", tool::respool,
       literals_longer_than_a_pass("0110100")},
      {"unspool_copied_and_processed_lines", tool::unspool,
       "X=&H1\n&H12&&H3&x,&h\n&\n&H\n&&H1\nplain line\n&HFFFFFFFFFFFFFFFFF1&"},
      {"respool_copied_and_processed_lines", tool::respool,
       "X=&B1\n&B1&&B0&x,&b\n&\n&B\n&&B1\nplain\n&B10101010101010101&B1&"},
      {"unspool_last_lines_without_line_end", tool::unspool, "&H1 x\n&H12"},
      {"unspool_text_at_the_end", tool::unspool, "&H1 x"},
      {"respool_last_line_without_line_end", tool::respool, "&B1 x\n&B101"},
  };
}

class small_buffers : public testing::TestWithParam<scanner_case> {};

TEST_P(small_buffers, do_not_change_the_result) {
  const scanner_case& test = GetParam();
  const tool_profile& profile = test.program == tool::unspool ? unspool_profile : respool_profile;
  const std::string expected = reference_conversion(test.program, test.input);
  for (tested_path path : scan_paths_here()) {
    for (bool seekable : {true, false}) {
      for (std::size_t block :
           {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}, io_block_size}) {
        for (std::size_t chunk = 1; chunk < 90; ++chunk) {
          ASSERT_TRUE(convert_in_memory(profile, test.input, {block, chunk, seekable, path}) ==
                      expected)
              << name_of(path) << " path, blocks of " << block << ", chunks of " << chunk
              << (seekable ? "" : ", not seekable");
        }
      }
    }
  }
}

// The window scanner ends the last window of a block short: blocks of every size from half a
// window to past two windows end it on every byte of a window, and a block is one window, a
// little less or a little more.
TEST_P(small_buffers, blocks_that_end_windows_short_do_not_change_the_result) {
  const scanner_case& test = GetParam();
  const tool_profile& profile = test.program == tool::unspool ? unspool_profile : respool_profile;
  const std::string expected = reference_conversion(test.program, test.input);
  constexpr std::size_t window = 64;
  for (tested_path path : scan_paths_here()) {
    for (bool seekable : {true, false}) {
      for (std::size_t block = window / 2; block <= 2 * window + 8; ++block) {
        ASSERT_TRUE(convert_in_memory(profile, test.input, {block, 4096, seekable, path}) ==
                    expected)
            << name_of(path) << " path, blocks of " << block << (seekable ? "" : ", not seekable");
      }
    }
  }
}

// A last block shorter than the one before: the input buffer still holds that block's bytes past
// the end, and a window that reaches the end loads them.
TEST(short_last_block, leaves_the_bytes_past_its_end_alone) {
  const std::string whole_block = "xxxxxx&B1&H1" + std::string(io_block_size - 13, 'x') + "\n";
  for (tool program : {tool::unspool, tool::respool}) {
    const tool_profile& profile = program == tool::unspool ? unspool_profile : respool_profile;
    for (std::string_view last_block : {"x0101", "&B0101", "&H0A"}) {
      const std::string input = whole_block + std::string(last_block);
      const std::string expected = reference_conversion(program, input);
      for (tested_path path : scan_paths_here()) {
        for (bool seekable : {true, false}) {
          ASSERT_TRUE(convert_in_memory(profile, input, {io_block_size, 4096, seekable, path}) ==
                      expected)
              << name_of(path) << " path, " << profile.name << ", last block \"" << last_block
              << "\"" << (seekable ? "" : ", not seekable");
        }
      }
    }
  }
}

// A short last block that continues a processed line of the whole block before it: the line's
// state comes from the whole block, and the bytes of that block past the short one's end are of
// every kind that would change the line if a window counted them. The whole block is a full
// 128 KiB read, as from a file.
TEST(short_last_block, that_continues_a_line_leaves_the_bytes_past_its_end_alone) {
  struct program_bytes {
    tool program;
    std::string marker; // of the literals the program converts
    std::string digits;
  };
  const program_bytes programs[] = {{tool::respool, "B", "0101"}, {tool::unspool, "H", "0A0a"}};
  for (const program_bytes& bytes : programs) {
    const tool_profile& profile =
        bytes.program == tool::unspool ? unspool_profile : respool_profile;
    const std::string& m = bytes.marker;
    const std::string& d = bytes.digits;
    // How the whole block ends: in the text after a literal, in a literal, after a prefix, after
    // an "&" that may begin one, after a line end.
    const std::string ends_of_the_whole_block[] = {
        "&" + m + "1,", "&" + m + "1", "&" + m + "1,&" + m, "&" + m + "1,&", "&" + m + "1\n"};
    const std::string last_blocks[] = {d, d + "\n", d.substr(0, 1), d + ",&" + m + d + " x"};
    // What the whole block holds past the last block's end.
    const std::string stale_kinds[] = {"\n&" + m + "1" + d + d, d + d + d + d,
                                       "&" + m + d + ",&" + m, "\n\n&&" + m + "\n", "xxxxxxxx"};
    for (const std::string& end_of_whole : ends_of_the_whole_block) {
      for (const std::string& last_block : last_blocks) {
        for (const std::string& stale : stale_kinds) {
          // The bytes the last block overwrites, then the stale ones for more than a window, then
          // a line of text up to the end of the whole block.
          std::string whole = std::string(last_block.size(), 'x');
          while (whole.size() < last_block.size() + 2 * 64) {
            whole += stale;
          }
          whole += "\n";
          whole += std::string(io_block_size - whole.size() - end_of_whole.size() - 1, 'y') + "\n";
          whole += end_of_whole;
          ASSERT_EQ(whole.size(), io_block_size);
          const std::string input = whole + last_block;
          const std::string expected = reference_conversion(bytes.program, input);
          for (tested_path path : scan_paths_here()) {
            for (bool seekable : {true, false}) {
              ASSERT_TRUE(convert_in_memory(profile, input,
                                            {io_block_size, 4096, seekable, path}) == expected)
                  << name_of(path) << " path, " << profile.name << ", the whole block ending \""
                  << end_of_whole << "\", the last block \"" << last_block << "\", past it \""
                  << stale << "\"" << (seekable ? "" : ", not seekable");
            }
          }
        }
      }
    }
  }
}

// From a pipe, RESPOOL holds a literal that crosses blocks until it ends, then writes its
// conversion beyond the room its block came with. This one converts to nearly a whole output
// buffer, and ends early in a block whose rest is one long text line: the room for that rest
// must be made again, or the line is copied past the buffer's end.
TEST(held_literal, leaves_room_for_the_rest_of_its_block) {
  const std::size_t output_size = output_capacity(io_block_size, output_chunk_size);
  // Digits that end 64 bytes into a block, and convert to 32 KiB less than the output buffer.
  std::size_t digits = 4 * (output_size - 32 * 1024);
  digits += io_block_size - (digits + 2) % io_block_size + 64;
  std::string input = "&B";
  for (std::size_t digit = 0; digit < digits; ++digit) {
    input += "0110100111"[digit % 10];
  }
  input += "\n" + std::string(2 * io_block_size, 'x') + "\n";
  const std::string expected = reference_conversion(tool::respool, input);
  for (tested_path path : scan_paths_here()) {
    ASSERT_TRUE(convert_in_memory(respool_profile, input, {.seekable = false, .path = path}) ==
                expected)
        << name_of(path) << " path";
  }
}

// From a pipe, RESPOOL converts a held literal in pieces of 1,024 hexadecimal digits: literals of
// one digit less than a piece, a piece, one digit more, and two pieces, crossing many blocks. The
// tests' build of that conversion checks every index into its piece
// (respool_digits_bounds_checked).
TEST(held_literal, is_converted_in_whole_pieces) {
  for (std::size_t groups : {1023u, 1024u, 1025u, 2048u, 2049u}) {
    std::string input = "&B1";
    for (std::size_t digit = 1; digit < 4 * groups; ++digit) {
      input += "0110100111"[digit % 10];
    }
    input += ",&B1\n";
    const std::string expected = reference_conversion(tool::respool, input);
    for (tested_path path : scan_paths_here()) {
      ASSERT_TRUE(convert_in_memory(respool_profile, input, {64, 4096, false, path}) == expected)
          << name_of(path) << " path, " << groups << " groups";
    }
  }
}

// The window scanner on the portable kernel and on the AVX-512 model, and the byte scanner, run
// everywhere.
TEST(scan_paths, every_path_the_processor_runs_is_tested) {
  std::vector<tested_path> expected = {kernel_on_any_processor::portable,
                                       kernel_on_any_processor::avx512_model};
  for (scan_path path : scan_paths_of_processor()) {
    expected.push_back(path);
  }
  EXPECT_EQ(scan_paths_here(), expected);
}

INSTANTIATE_TEST_SUITE_P(inputs, small_buffers, testing::ValuesIn(scanner_cases()),
                         [](const testing::TestParamInfo<scanner_case>& case_info) {
                           return case_info.param.title;
                         });

} // namespace

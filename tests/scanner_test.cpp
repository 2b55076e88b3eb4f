// The scanner gives what the reference model gives whatever the sizes of its buffers: each input
// is converted with output buffers of every size from the smallest a converter works with up to
// past the longest pattern, so that the buffer fills at each byte of each state of a line, and
// with the input handed over in pieces of several sizes.
#include "memory_io.h"
#include "reference_model.h"
#include "respool_profile.h"
#include "unspool_profile.h"

#include <gtest/gtest.h>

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

std::vector<scanner_case> scanner_cases() {
  return {
      {"unspool_literals_of_every_length", tool::unspool,
       literals_of_every_length('H', "0123456789ABCDEFabcdef", 48)},
      {"respool_literals_of_every_length", tool::respool,
       literals_of_every_length('B', "0110100", 80)},
      {"unspool_long_text_after_a_literal", tool::unspool,
       "&H1" + std::string(300'000, 'x') + "\r\n&H2 y\r\n"},
      {"respool_long_text_after_a_literal", tool::respool,
       "&B1" + std::string(300'000, 'x') + "\r\n&B10 y\r\n"},
      {"unspool_copied_and_processed_lines", tool::unspool,
       "X=&H1\n&H12&&H3&x,&h\n&\n&H\n&&H1\nplain line\n&HFFFFFFFFFFFFFFFFF1&"},
  };
}

class small_buffers : public testing::TestWithParam<scanner_case> {};

TEST_P(small_buffers, do_not_change_the_result) {
  const scanner_case& test = GetParam();
  const tool_profile& profile = test.program == tool::unspool ? unspool_profile : respool_profile;
  const std::string expected = reference_conversion(test.program, test.input);
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, io_block_size}) {
    // A whole megabyte in pieces of a byte says nothing more than a short input does.
    if (piece == 1 && test.input.size() > 10'000) {
      continue;
    }
    for (std::size_t output_size = minimum_converter_room;
         output_size < minimum_converter_room + 90; ++output_size) {
      ASSERT_TRUE(convert_in_memory(profile, test.input, piece, output_size) == expected)
          << "pieces of " << piece << ", output buffer of " << output_size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(inputs, small_buffers, testing::ValuesIn(scanner_cases()),
                         [](const testing::TestParamInfo<scanner_case>& case_info) {
                           return case_info.param.title;
                         });

} // namespace

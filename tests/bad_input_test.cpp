// Input no environment file should hold goes through as the conversion rules say: every byte
// value, binary noise, a line or a literal of many megabytes.
#include "harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string random_bytes(std::size_t size, std::string_view alphabet, unsigned stream) {
  std::mt19937 generator(stream);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.empty() ? 255 : alphabet.size() - 1);
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    std::size_t choice = pick(generator);
    byte = alphabet.empty() ? static_cast<char>(choice) : alphabet[choice];
  }
  return bytes;
}

// Each byte value at the places where it matters: after a prefix, inside and after a literal,
// and at the start of a line.
std::string every_byte_value(char marker) {
  std::string text;
  for (int value = 0; value < 256; ++value) {
    char byte = static_cast<char>(value);
    text += std::string("&") + marker + byte + "1\n";
    text += std::string("&") + marker + "1" + byte + "&" + marker + "0\n";
    text += std::string(1, byte) + "&" + marker + "1\n";
    text += std::string("&") + byte + "\n";
  }
  return text;
}

std::string repeated(std::string_view text, std::size_t total_size) {
  std::string all;
  all.reserve(total_size + text.size());
  while (all.size() < total_size) {
    all += text;
  }
  return all;
}

struct bad_input {
  std::string title;
  tool program;
  std::function<std::string()> make_input; // made when the case runs, not when it is listed
};

void PrintTo(const bad_input& test, std::ostream* stream) {
  *stream << test.title;
}

std::vector<bad_input> bad_inputs() {
  using namespace std::string_literals;
  using namespace std::string_view_literals;
  constexpr std::size_t megabyte = 1024 * 1024;
  static const std::string shift_jis = "\x83\x5c\x81\x5b\x83\x58\x95\x5c\x8e\xa6"; // ソース表示
  return {
      {"random_bytes", tool::unspool, [] { return random_bytes(4 * megabyte, ""sv, 1); }},
      {"respool_random_bytes", tool::respool, [] { return random_bytes(4 * megabyte, ""sv, 2); }},
      {"random_literal_text", tool::unspool,
       [] {
         return random_bytes(4 * megabyte, "&&&HhBb0123456789abcdefABCDEFGg,\r\n\n\0\x1a\x83\x5c"sv,
                             3);
       }},
      {"respool_random_literal_text", tool::respool,
       [] { return random_bytes(4 * megabyte, "&&&BbHh0101010123,\r\n\n\0\x1a\x83\x5c"sv, 4); }},
      {"every_byte_value", tool::unspool, [] { return every_byte_value('H'); }},
      {"respool_every_byte_value", tool::respool, [] { return every_byte_value('B'); }},
      {"zero_bytes_end_of_file_bytes_lone_cr", tool::unspool,
       [] { return "&H1\0\0&H2\x1a&H3\r&H4\r\r\n\0&H5\n\x1a&H6\r&h7"s; }},
      {"shift_jis_text", tool::unspool,
       [] {
         return "&H1," + shift_jis + "&H2\r\n" + shift_jis + "&H3\r\n&H" + shift_jis + "\r\n";
       }},
      {"single_line_of_100_megabytes", tool::unspool,
       [] { return "&H1" + repeated(",&H0F3c x" + shift_jis + " &", 100 * megabyte); }},
      {"respool_single_line_of_100_megabytes", tool::respool,
       [] { return "&B1" + repeated(",&B00111 &b0110x" + shift_jis + " &", 100 * megabyte); }},
      {"literal_of_10_megabytes", tool::unspool,
       [] {
         return "&H" + random_bytes(10 * megabyte, "0123456789abcdefABCDEF"sv, 5) + "\r\nX\r\n";
       }},
      {"respool_literal_of_10_megabytes", tool::respool,
       [] { return "&B" + random_bytes(10 * megabyte + 3, "01"sv, 6) + "\r\nX\r\n"; }},
  };
}

class bad_input_file : public testing::TestWithParam<bad_input> {};

TEST_P(bad_input_file, converts_as_the_rules_say) {
  const bad_input& test = GetParam();
  const std::string input = test.make_input();
  fs::path root = make_scratch_folder();
  write_file(root / "IN.C", input);
  program_run run = run_program(program_of(test.program), {"IN.C", "OUT.ENV"}, root);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_TRUE(read_file(root / "IN.C") == input);
  EXPECT_TRUE(read_file(root / "OUT.ENV") == reference_conversion(test.program, input));
}

INSTANTIATE_TEST_SUITE_P(inputs, bad_input_file, testing::ValuesIn(bad_inputs()),
                         [](const testing::TestParamInfo<bad_input>& case_info) {
                           return case_info.param.title;
                         });

} // namespace

#include "reference_model.h"

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_binary_digit(char c) {
  return c == '0' || c == '1';
}

std::string binary_of_hex(std::string_view digits) {
  std::string bits;
  for (char digit : digits) {
    int value = std::stoi(std::string(1, digit), nullptr, 16);
    for (int bit = 8; bit >= 1; bit /= 2) {
      bits += value & bit ? '1' : '0';
    }
  }
  return bits;
}

std::string hex_of_binary(std::string_view digits) {
  std::string padded = std::string((4 - digits.size() % 4) % 4, '0') + std::string(digits);
  std::string hex;
  for (std::size_t group = 0; group < padded.size(); group += 4) {
    hex += "0123456789ABCDEF"[std::stoi(padded.substr(group, 4), nullptr, 2)];
  }
  return hex;
}

} // namespace

std::string reference_conversion(tool program, std::string_view input) {
  const char upper = program == tool::unspool ? 'H' : 'B';
  const char lower = program == tool::unspool ? 'h' : 'b';
  const std::string prefix = program == tool::unspool ? "&b" : "&h";
  auto is_digit = program == tool::unspool ? is_hex_digit : is_binary_digit;
  auto convert = program == tool::unspool ? binary_of_hex : hex_of_binary;
  auto prefix_at = [&](std::string_view line, std::size_t i) {
    return i + 1 < line.size() && line[i] == '&' && (line[i + 1] == upper || line[i + 1] == lower);
  };

  std::string output;
  for_each_line(input, [&](std::string_view line) {
    if (!prefix_at(line, 0)) {
      output += line;
      return;
    }
    std::size_t i = 0;
    while (i < line.size()) {
      if (!prefix_at(line, i)) {
        output += line[i++];
        continue;
      }
      i += 2;
      std::size_t first_digit = i;
      while (i < line.size() && is_digit(line[i])) {
        ++i;
      }
      output += prefix + convert(line.substr(first_digit, i - first_digit));
    }
  });
  return output;
}

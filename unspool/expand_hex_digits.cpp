#include "expand_hex_digits.h"

#include "scan_stream.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t bits_per_digit = 4;

// The four binary digits of each hexadecimal digit by byte value, as the four bytes of a word in
// memory order, most significant first; 0 for a byte that is no digit. This is the one place that
// says which bytes are hexadecimal digits.
constexpr std::array<std::uint32_t, 256> bits_of_digit = [] {
  std::array<std::uint32_t, 256> patterns{};
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (unsigned value = 0; value < 16; ++value) {
    std::array<char, bits_per_digit> bits{};
    for (unsigned bit = 0; bit < bits_per_digit; ++bit) {
      bits[bit] = (value >> (bits_per_digit - 1 - bit)) & 1 ? '1' : '0';
    }
    auto pattern = std::bit_cast<std::uint32_t>(bits);
    patterns[static_cast<unsigned char>(digits[value])] = pattern;
    patterns[static_cast<unsigned char>(digits[value] | 0x20)] = pattern;
  }
  return patterns;
}();

} // namespace

std::size_t expand_hex_run(const char* digits, char* out) {
  // One lookup a digit, and the loop ends at the first byte that is none, so that a literal of
  // two digits costs two rounds.
  const char* digit = digits;
  for (std::uint32_t bits; (bits = bits_of_digit[static_cast<unsigned char>(*digit)]) != 0;
       ++digit) {
    std::memcpy(out, &bits, bits_per_digit);
    out += bits_per_digit;
  }
  return static_cast<std::size_t>(digit - digits);
}

void expand_hex_digits(scan_stream& stream) {
  // Each digit stands alone, so the digits of each block are converted as they come; the sentinel
  // after the block ends the run there.
  for (;;) {
    std::size_t count = expand_hex_run(stream.next, stream.out);
    stream.next += count;
    stream.out += count * bits_per_digit;
    if (stream.next < stream.end || !refill(stream)) {
      return;
    }
  }
}

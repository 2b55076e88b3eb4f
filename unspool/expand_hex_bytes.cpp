// UNSPOOL's line scanner a byte at a time (byte_scanner.h), for every processor.
#include "expand_hex_digits.h"
#include "scanner/byte_scanner.h"
#include "unspool_profile.h"

#include <cstring>

namespace {

// Writes four binary digits for each hexadecimal digit from `digits` on, up to the first byte
// that is none, and returns how many there were. One lookup a digit, and the loop ends at the
// first byte that is none, so that a literal of two digits costs two rounds.
std::size_t expand_hex_run(const char* digits, char* out) {
  const char* digit = digits;
  for (std::uint32_t bits; (bits = hex_digit_bits[static_cast<unsigned char>(*digit)]) != 0;
       ++digit) {
    std::memcpy(out, &bits, bits_per_hex_digit);
    out += bits_per_hex_digit;
  }
  return static_cast<std::size_t>(digit - digits);
}

// Each digit stands alone, so the digits of each block are converted as they come; the sentinel
// after the block ends a run there.
struct hex_literals {
  static void convert_digits(scan_stream& stream) {
    for (;;) {
      std::size_t count = expand_hex_run(stream.next, stream.out);
      stream.next += count;
      stream.out += bits_per_hex_digit * count;
      if (stream.next < stream.end || !refill(stream)) {
        return;
      }
    }
  }

  static bool convert_in_block(const char*& next, char*& out, const char* end) {
    std::size_t count = expand_hex_run(next, out);
    if (next + count == end) {
      return false; // what was written past `out` is written again
    }
    next += count;
    out += bits_per_hex_digit * count;
    return true;
  }
};

} // namespace

void scan_hex_bytes(scan_stream& stream) {
  scan_bytes<unspool_profile, hex_literals>(stream);
}

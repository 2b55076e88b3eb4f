#include "expand_hex_digits.h"

#include "scan_lines.h"
#include "scan_stream.h"
#include "text_search_scalar.h"
#include "unspool_profile.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

std::size_t expand_hex_run(const char* digits, char* out) {
  // One lookup a digit, and the loop ends at the first byte that is none, so that a literal of
  // two digits costs two rounds.
  const char* digit = digits;
  for (std::uint32_t bits; (bits = hex_digit_bits[static_cast<unsigned char>(*digit)]) != 0;
       ++digit) {
    std::memcpy(out, &bits, bits_per_hex_digit);
    out += bits_per_hex_digit;
  }
  return static_cast<std::size_t>(digit - digits);
}

void expand_hex_digits(scan_stream& stream) {
  hex_literal_conversion<expand_hex_run>::convert_digits(stream);
}

namespace {

struct scalar_path : scalar_text_search, hex_literal_conversion<expand_hex_run> {};

} // namespace

void scan_hex_lines(scan_stream& stream, scan_path path) {
  switch (path) {
#ifdef SPOOL_X86_VECTORS
  case scan_path::avx512:
    scan_hex_lines_avx512(stream);
    return;
  case scan_path::avx2:
    scan_hex_lines_avx2(stream);
    return;
  case scan_path::ssse3:
    scan_hex_lines_ssse3(stream);
    return;
#endif
  default:
    scan_lines<unspool_profile, scalar_path>(stream);
  }
}

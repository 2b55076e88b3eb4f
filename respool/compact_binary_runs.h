// RESPOOL's conversion of a literal at a time on a window kernel (window_kernel.h): a literal's
// digits counted and converted 64 at a time, for the literals the windows leave. Written once over
// the kernel's window type; a kernel may give its own way to write the sixteen characters of a
// round.
#pragma once

#include "compact_binary_digits.h"
#include "scanner/kernels/window_kernel.h"

#include <cstddef>
#include <cstdint>

namespace {

// How many of the bytes are binary digits, 64 a round, the rest a byte at a time.
template <window_vector window>
std::size_t count_digits_by_window(const char* bytes, std::size_t count) {
  std::size_t digits = 0;
  for (; count - digits >= window_size; digits += window_size) {
    const std::uint64_t digit_bytes = window::mask(binary_digits_of(window::load(bytes + digits)));
    if (digit_bytes != ~std::uint64_t{0}) {
      return digits + static_cast<std::size_t>(trailing_ones(digit_bytes));
    }
  }
  return digits + count_binary_digits(bytes + digits, count - digits);
}

// Writes the characters of the sixteen values of four bits in `values`, the lowest first, as
// sixteen bytes, in plain C++: each half's eight values spread to a byte each, and each byte
// becomes '0' plus its value, and seven more where the value is above 9 (where the value plus
// 0x76 sets the byte's high bit), with no carry from one byte to the next.
inline void write_group_characters(std::uint64_t values, char* out) {
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t spread = values >> 32 * half & 0xFFFFFFFFu;
    spread = (spread | spread << 16) & 0x0000FFFF0000FFFFu;
    spread = (spread | spread << 8) & 0x00FF00FF00FF00FFu;
    spread = (spread | spread << 4) & each_byte(0x0F);
    const std::uint64_t letters = (spread + each_byte(0x76)) >> 7 & each_byte(1);
    store_word(out + 8 * half, spread + each_byte('0') + letters * 7);
  }
}

// A run of binary digits, 64 a round: their lowest bits to a word, the bits of each group of four
// turned end for end so that the first digit is the most significant, and the sixteen groups to
// their characters by `write_characters` (write_group_characters, or the kernel's own). It may
// load 64 bytes from any byte of the run on and store 16 bytes past the last it writes.
template <window_vector window, auto write_characters = write_group_characters>
std::size_t compact_run_by_window(const char* digits, std::size_t count, char* out) {
  if (count == 0) {
    return 0;
  }
  char* next = out;
  const std::size_t first_group = count % digits_per_group;
  if (first_group != 0) {
    *next++ = hex_digit_of_group(digits, first_group);
    digits += first_group;
    count -= first_group;
  }
  while (count > 0) {
    // Of the two digits, "1" alone has its lowest bit set.
    const std::uint64_t bits = window::mask(window::load(digits).equal('1'));
    std::uint64_t values = (bits >> 1 & 0x5555555555555555u) | (bits & 0x5555555555555555u) << 1;
    values = (values >> 2 & 0x3333333333333333u) | (values & 0x3333333333333333u) << 2;
    write_characters(values, next);
    const std::size_t taken = count < window_size ? count : window_size;
    next += taken / digits_per_group;
    digits += taken;
    count -= taken;
  }
  return static_cast<std::size_t>(next - out);
}

// The converter of the literals a kernel's windows leave.
template <window_vector window, auto write_characters = write_group_characters>
constexpr binary_run_converter binary_runs_by_window = {
    count_digits_by_window<window>, compact_run_by_window<window, write_characters>};

} // namespace

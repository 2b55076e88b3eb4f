// Bit counts of the window scanner's masks, and words of eight bytes. The vector paths' translation
// units are compiled for their instruction sets, and what they define beyond their entry points
// must have internal linkage, or the linker may give the rest of the program a copy compiled for
// AVX2. The library's <bit> functions are templates of external linkage, which a build without
// inlining leaves out of line as weak copies in every unit that calls them; these are the units'
// own, on the compilers' builtins, which are no functions. For the same reason the units' tables
// are plain arrays, or std::arrays of a type of their own (whose members then have internal linkage
// too): the members of std::array<char, n> are functions of external linkage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

constexpr int count_ones(std::uint64_t bits) {
  return __builtin_popcountll(bits);
}

// 64 where no bit is set, which the builtins leave undefined.
constexpr int trailing_zeros(std::uint64_t bits) {
  return bits == 0 ? 64 : __builtin_ctzll(bits);
}

constexpr int leading_zeros(std::uint64_t bits) {
  return bits == 0 ? 64 : __builtin_clzll(bits);
}

constexpr int trailing_ones(std::uint64_t bits) {
  return trailing_zeros(~bits);
}

constexpr int leading_ones(std::uint64_t bits) {
  return leading_zeros(~bits);
}

// A word of eight bytes `byte`, for the tests of eight bytes at once in plain C++.
constexpr std::uint64_t each_byte(unsigned char byte) {
  return 0x0101010101010101u * byte;
}

// The eight bytes from `bytes` on, the first in the lowest byte of the word, on any byte order.
// Compilers make this one load, and a byte swap where the processor's order is the other.
inline std::uint64_t word_at(const char* bytes) {
  const auto byte = [bytes](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(bytes[i])} << 8 * i;
  };
  return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) | byte(7);
}

// Stores the word's eight bytes from `bytes` on, its lowest byte first, on any byte order.
inline void store_word(char* bytes, std::uint64_t word) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(word >> 8 * i);
  }
}

} // namespace

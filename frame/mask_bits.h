// Bit counts of the window scanner's masks. The vector paths' translation units are compiled for
// their instruction sets, and what they define beyond their entry points must have internal
// linkage, or the linker may give the rest of the program a copy compiled for AVX2. The library's
// <bit> functions are templates of external linkage, which a build without inlining leaves out of
// line as weak copies in every unit that calls them; these are the units' own, on the compilers'
// builtins, which are no functions. For the same reason the units' tables are plain arrays, or
// std::arrays of a type of their own (whose members then have internal linkage too): the members
// of std::array<char, n> are functions of external linkage.
#pragma once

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

} // namespace

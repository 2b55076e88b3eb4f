// RESPOOL's digit converter: binary digits to hexadecimal ones.
#pragma once

#include "frame.h"

inline constexpr digit_table binary_digits = make_digit_table("01");

// Writes one hexadecimal digit, 0 to 9 or A to F, for each group of four binary digits, the
// first being the most significant bit. When the count is not a multiple of four the leftmost
// group takes the leftover digits, so the value stays the same; that needs the whole literal.
digit_conversion compact_binary_digits(std::span<const char> digits, bool literal_complete,
                                       std::span<char> out);

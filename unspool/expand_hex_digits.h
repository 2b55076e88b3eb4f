// UNSPOOL's digit converter: hexadecimal digits to binary ones.
#pragma once

#include "frame.h"

// The 22 hexadecimal digits; a to f are worth what A to F are.
inline constexpr digit_table hex_digits = make_digit_table("0123456789ABCDEFabcdef");

// Writes four binary digits for each hexadecimal one, the most significant bit first.
digit_conversion expand_hex_digits(std::span<const char> digits, bool literal_complete,
                                   std::span<char> out);

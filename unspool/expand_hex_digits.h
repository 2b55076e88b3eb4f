// UNSPOOL's digit converter: hexadecimal digits to binary ones.
#pragma once

#include "frame.h"

#include <cstddef>

// Writes four binary digits for each hexadecimal digit from `digits` on, the most significant bit
// first, up to the first byte that is no hexadecimal digit (0-9, A-F, a-f; a to f are worth what A
// to F are). Returns how many digits there were; `out` has room for four bytes each.
std::size_t expand_hex_run(const char* digits, char* out);

// The digit converter of the frame: a literal's digits, however many blocks they cross.
void expand_hex_digits(scan_stream& stream);

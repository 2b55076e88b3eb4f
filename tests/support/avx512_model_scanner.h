// The window scanner on the AVX-512 kernel compiled on a model of its instructions, for the tests:
// the kernel's logic runs on every processor, with or without AVX-512.
#pragma once

#include "run/frame.h"

// The window scanner of `profile`'s program on the AVX-512 kernel, on the model.
line_scanner avx512_model_scanner(const tool_profile& profile);

// Stands in for the compiler's <immintrin.h> where the AVX-512 kernel is compiled for the tests:
// its instructions are then the model's (avx512_model.h), which every processor runs.
#pragma once

#include "../avx512_model.h"

using namespace avx512_model;

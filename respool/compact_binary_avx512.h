// RESPOOL's windows on the AVX-512 kernel. Included by the translation unit of RESPOOL's AVX-512
// scanner, which is compiled for AVX-512 with BW, VBMI and VBMI2 and runs only where the
// processor has them, and by the tests, which compile it on a model of those instructions.
#pragma once

#include "compact_binary_digits.h"
#include "compact_binary_runs.h"
#include "respool_profile.h"
#include "scanner/kernels/avx512.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// The characters of the sixteen values, in a vector's first bytes.
alignas(64) constexpr char hex_characters_vector[window_size] = "0123456789ABCDEF";

struct binary_windows : binary_window_rules<respool_profile>, avx512_kernel {
  // A group of four binary digits becomes a hexadecimal digit, and every byte that is no digit of
  // a literal is written as it is. A group that crosses into the window takes its first digits
  // from the 64 bytes before it, which are the block's, or those before the block, none a digit.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            const window_edges& edges, char* out) {
    const avx512_window window = avx512_window::load(bytes);
    const avx512_window before = avx512_window::load(bytes - window_size);
    const window_groups groups = groups_of(masks, window.equal('1'), count, edges.digits_after,
                                           binary_digits_of(before), before.equal('1'));
    __m512i values = _mm512_maskz_mov_epi8(groups.end_ones, _mm512_set1_epi8(1));
    values =
        _mm512_mask_add_epi8(values, inner_ones_before(groups, 1), values, _mm512_set1_epi8(2));
    values =
        _mm512_mask_add_epi8(values, inner_ones_before(groups, 2), values, _mm512_set1_epi8(4));
    values =
        _mm512_mask_add_epi8(values, inner_ones_before(groups, 3), values, _mm512_set1_epi8(8));
    const avx512_window characters = {
        permute_bytes(values, _mm512_load_si512(hex_characters_vector))};
    return window.with_byte(masks.prefix_markers, prefix_letter)
        .with_bytes(groups.ends, characters)
        .write_kept(groups.kept, out);
  }

  static void convert_literal(scan_stream& stream) {
    compact_binary_digits(stream, binary_runs_by_window<avx512_window>);
  }
};

} // namespace

// The window scanner of both programs on its portable kernel (window_kernel_portable.h), plain
// C++ for every processor: the programs leave such processors to the byte scanner, which is faster
// there, and the tests run the window logic on every processor through this kernel.
#include "portable_window_scanner.h"

#include "compact_binary_digits.h"
#include "compact_binary_runs.h"
#include "expand_hex_digits.h"
#include "respool_profile.h"
#include "unspool_profile.h"
#include "window_kernel_portable.h"

#include <bit>
#include <cstring>

namespace {

struct hex_windows_portable : hex_window_rules<unspool_profile>, portable_kernel {
  // Copies `count` bytes eight at a time: what is written past them, the next write writes over.
  static char* copy_text(const char* from, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; i += 8) {
      std::memcpy(out + i, from + i, 8);
    }
    return out + count;
  }

  // A digit of a literal becomes its four binary digits, the marker letter of a prefix the
  // output prefix's letter, and the text between them is copied: a step for each run of digits.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            char* out) {
    const std::uint64_t digits = masks.literal_digits & first_bytes(count);
    const std::uint64_t markers = masks.prefix_markers & first_bytes(count);
    std::size_t at = 0;
    for (std::uint64_t steps = digits | markers; steps != 0;) {
      const auto step = static_cast<std::size_t>(std::countr_zero(steps));
      out = copy_text(bytes + at, step - at, out);
      if ((markers >> step & 1) != 0) {
        *out++ = prefix_letter;
        at = step + 1;
      } else {
        at = step + static_cast<std::size_t>(std::countr_one(digits >> step));
        for (std::size_t digit = step; digit < at; ++digit, out += bits_per_hex_digit) {
          std::memcpy(out, &hex_digit_bits[static_cast<unsigned char>(bytes[digit])],
                      bits_per_hex_digit);
        }
      }
      steps &= at < window_size ? ~std::uint64_t{0} << at : 0;
    }
    return copy_text(bytes + at, count - at, out);
  }
};

} // namespace

namespace {

struct binary_windows_portable : binary_window_rules<respool_profile>, portable_kernel {
  // A group of four binary digits becomes a hexadecimal digit, and every byte that is no digit of
  // a literal is written as it is. Each byte is written, and the next byte written over it when
  // it is not kept. A group that crosses into the window takes its first digits from the 64
  // bytes before it, which are the block's, or the zeros before the block.
  static char* write_window(const char* bytes, const window_masks& masks, std::size_t count,
                            const window_edges& edges, char* out) {
    const portable_window before = portable_window::load(bytes - window_size);
    const window_groups groups =
        groups_of(masks, portable_window::load(bytes).equal('1'), count, edges.digits_after,
                  binary_digits_of(before), before.equal('1'));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t value = (groups.end_ones >> i & 1) |
                                  (inner_ones_before(groups, 1) >> i & 1) << 1 |
                                  (inner_ones_before(groups, 2) >> i & 1) << 2 |
                                  (inner_ones_before(groups, 3) >> i & 1) << 3;
      char written = (masks.prefix_markers >> i & 1) != 0 ? prefix_letter : bytes[i];
      if ((groups.ends >> i & 1) != 0) {
        written = hex_characters[value];
      }
      *out = written;
      out += groups.kept >> i & 1;
    }
    return out;
  }

  static void convert_literal(scan_stream& stream) {
    compact_binary_digits(stream, binary_runs_by_window<portable_window>);
  }
};

} // namespace

line_scanner portable_window_scanner(const tool_profile& profile) {
  if (&profile == &unspool_profile) {
    return scan_windows<hex_windows_portable>;
  }
  return scan_windows<binary_windows_portable>;
}

#include "compact_binary_digits.h"

#include <algorithm>

namespace {

constexpr std::size_t digits_per_group = 4;
constexpr char hex_characters[] = "0123456789ABCDEF";

} // namespace

digit_conversion compact_binary_digits(std::span<const char> digits, bool literal_complete,
                                       std::span<char> out) {
  if (!literal_complete || digits.empty()) {
    return {0, 0};
  }
  // After the first group the rest are whole groups, so a later call on what is left (when `out`
  // had no room for all) groups them the same way.
  std::size_t first_group = digits.size() % digits_per_group;
  if (first_group == 0) {
    first_group = digits_per_group;
  }
  std::size_t groups =
      std::min((digits.size() + digits_per_group - 1) / digits_per_group, out.size());
  std::size_t used = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    std::size_t group_size = group == 0 ? first_group : digits_per_group;
    unsigned value = 0;
    for (std::size_t i = 0; i < group_size; ++i) {
      value = value * 2 + static_cast<unsigned>(digits[used + i] - '0');
    }
    out[group] = hex_characters[value];
    used += group_size;
  }
  return {used, groups};
}

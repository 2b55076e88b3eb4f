// RESPOOL's conversion of a literal at a time, for the literals the windows leave, and RESPOOL's
// line scanner a byte at a time (byte_scanner.h).
#include "compact_binary_digits.h"

#include "respool_profile.h"
#include "scanner/byte_scanner.h"
#include "scanner/kernels/mask_bits.h"
#include "scanner/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::size_t first_group_size(std::uint64_t count) {
  std::size_t leftover = static_cast<std::size_t>(count % digits_per_group);
  return leftover == 0 ? digits_per_group : leftover;
}

// A literal that runs past its block, counted ahead: the whole groups of each block are
// converted at once, and a group that crosses into the next block digit by digit.
void compact_counted_literal(scan_stream& stream, std::uint64_t count,
                             const binary_run_converter& converter) {
  std::size_t group = first_group_size(count);
  while (count > 0) {
    auto available = static_cast<std::size_t>(stream.end - stream.next);
    if (group == digits_per_group && available >= digits_per_group) {
      std::size_t whole = static_cast<std::size_t>(std::min<std::uint64_t>(available, count)) /
                          digits_per_group * digits_per_group;
      stream.out += converter.compact_run(stream.next, whole, stream.out);
      stream.next += whole;
      count -= whole;
      continue;
    }
    char digits[digits_per_group];
    for (std::size_t i = 0; i < group; ++i) {
      if (stream.next == stream.end && !refill(stream)) {
        return; // the input failed, or ended shorter than it was counted
      }
      digits[i] = *stream.next++;
    }
    *stream.out++ = hex_digit_of_group(digits, group);
    count -= group;
    group = digits_per_group;
  }
}

// The digits of a literal from a source that cannot be read ahead, held until the literal ends.
struct held_digits {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  held_digits() = default;
  held_digits(const held_digits&) = delete;
  held_digits& operator=(const held_digits&) = delete;
  ~held_digits() { std::free(bytes); }
};

bool hold(held_digits& held, const char* digits, std::size_t count) {
  if (count == 0) {
    return true;
  }
  if (held.capacity - held.size < count) {
    std::size_t capacity = held.capacity == 0 ? 4096 : held.capacity;
    while (capacity - held.size < count) {
      capacity *= 2;
    }
    void* grown = std::realloc(held.bytes, capacity);
    if (grown == nullptr) {
      return false;
    }
    held.bytes = static_cast<char*>(grown);
    held.capacity = capacity;
  }
  std::memcpy(held.bytes + held.size, digits, count);
  held.size += count;
  return true;
}

void compact_held_literal(scan_stream& stream, const binary_run_converter& converter) {
  held_digits held;
  for (;;) {
    const char* digit =
        stream.next +
        converter.count_digits(stream.next, static_cast<std::size_t>(stream.end - stream.next));
    if (!hold(held, stream.next, static_cast<std::size_t>(digit - stream.next))) {
      // No memory to hold the literal: the destination ends before it.
      fail_input(stream, platform::out_of_memory_error());
      return;
    }
    stream.next = digit;
    if (digit < stream.end) {
      break;
    }
    if (!refill(stream)) {
      if (stream.input_failed || stream.output_failed) {
        return; // the literal may go on: its grouping is not known
      }
      break;
    }
  }
  // Converted in pieces, since the conversion of a held literal may not fit the block's room.
  char converted[1024];
  std::size_t used = 0;
  const char* digits = held.bytes;
  for (std::size_t left = held.size, group = first_group_size(left); left > 0;
       left -= group, digits += group, group = digits_per_group) {
    converted[used++] = hex_digit_of_group(digits, group);
    if (used == sizeof converted) {
      put_beyond_room(stream, converted, used);
      used = 0;
    }
  }
  put_beyond_room(stream, converted, used);
}

} // namespace

char hex_digit_of_group(const char* digits, std::size_t count) {
  // '0' and '1' differ in the lowest bit alone. A whole group's four are gathered by one
  // multiplication from a word with the first digit in its lowest byte, on any byte order.
  const auto bit = [digits](std::size_t i) { return static_cast<std::uint32_t>(digits[i] & 1); };
  if (count == digits_per_group) {
    const std::uint32_t word = bit(0) | bit(1) << 8 | bit(2) << 16 | bit(3) << 24;
    return hex_characters[word * 0x08040201u >> 24];
  }
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value * 2 + bit(i);
  }
  return hex_characters[value];
}

std::size_t compact_binary_run(const char* digits, std::size_t count, char* out) {
  char* next = out;
  for (std::size_t group = first_group_size(count); count > 0;
       count -= group, digits += group, group = digits_per_group) {
    *next++ = hex_digit_of_group(digits, group);
  }
  return static_cast<std::size_t>(next - out);
}

std::size_t count_binary_digits(const char* bytes, std::size_t count) {
  std::size_t digits = 0;
  while (digits < count && binary_digits[static_cast<unsigned char>(bytes[digits])]) {
    ++digits;
  }
  return digits;
}

void compact_binary_digits(scan_stream& stream, const binary_run_converter& converter) {
  const char* digit =
      stream.next +
      converter.count_digits(stream.next, static_cast<std::size_t>(stream.end - stream.next));
  if (digit < stream.end) {
    // The literal ends within the block, as nearly every one does.
    std::size_t count = static_cast<std::size_t>(digit - stream.next);
    stream.out += converter.compact_run(stream.next, count, stream.out);
    stream.next = digit;
    return;
  }
  std::optional<std::uint64_t> count = count_digits_ahead(stream, converter.count_digits);
  if (stream.input_failed) {
    return;
  }
  if (count) {
    compact_counted_literal(stream, *count, converter);
  } else {
    compact_held_literal(stream, converter);
  }
}

namespace {

// Whether the eight bytes from `bytes` on are binary digits: each is '0' or '1' with its lowest bit
// cleared.
bool is_eight_digits(const char* bytes) {
  return (word_at(bytes) & each_byte(0xFE)) == each_byte('0');
}

struct binary_literals {
  static void convert_digits(scan_stream& stream) {
    compact_binary_digits(stream, binary_run_bytes);
  }

  // Most binary literals are the eight digits of a byte, as UNSPOOL writes them: eight digits
  // and a byte after them that is none are checked at once, where the padding after the block
  // allows the look.
  static bool convert_in_block(const char*& next, char*& out, const char* end) {
    const char* digit = next;
    if (is_eight_digits(next) && !binary_digits[static_cast<unsigned char>(next[8])]) {
      if (next + 8 == end) {
        return false;
      }
      // The lowest bit of each digit, gathered by one multiplication: the first group's value to
      // bits 24 to 27, the second's to bits 56 to 59, and no two of its products meet.
      const std::uint64_t values = (word_at(next) & each_byte(1)) * 0x08040201u;
      *out++ = hex_characters[values >> 24 & 0xF];
      *out++ = hex_characters[values >> 56];
      next += 8;
      return true;
    } else {
      while (binary_digits[static_cast<unsigned char>(*digit)]) {
        ++digit;
      }
    }
    if (digit >= end) {
      return false;
    }
    out += compact_binary_run(next, static_cast<std::size_t>(digit - next), out);
    next = digit;
    return true;
  }
};

} // namespace

void scan_binary_bytes(scan_stream& stream) {
  scan_bytes<respool_profile, binary_literals>(stream);
}

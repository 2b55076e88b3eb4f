// The conversion's two streams as the line scanner and the digit converters share them: the
// bytes of the current block not yet taken, and where the next output byte goes.
#pragma once

#include "run/frame.h"

#include <cstdint>
#include <optional>
#include <span>

// The most bytes written for one byte read: four binary digits for one hexadecimal digit.
inline constexpr std::size_t largest_expansion = 4;

// Room kept beyond that, for what was taken in one block and written in the next (an "&" whose
// marker letter begins the next block), and for the bytes a vector store writes past the last
// one that counts.
inline constexpr std::size_t output_slack = 16 + 128;

// The bytes after a block that the scanners may load: the block sentinel, and what a load
// that begins on it reads beyond. No byte after the sentinel decides anything.
inline constexpr std::size_t input_padding = 64;

// The bytes before a block that the scanners may load, all zero but the last, which is the "&"
// that ended the block before, where one did: a group of digits at a window's start takes its
// digits from the bytes before the window, wherever the window begins, and a marker letter looks
// one byte back for its "&". A cache line, so that the block begins on one where the buffer does.
inline constexpr std::size_t input_front_padding = 64;

// The input buffer the scanner needs for blocks of `block_size`.
constexpr std::size_t input_capacity(std::size_t block_size) {
  return input_front_padding + block_size + input_padding;
}

// The output buffer the scanner needs for blocks of `block_size` written in chunks of
// `chunk_size`: a chunk, and room for the whole conversion of one block.
constexpr std::size_t output_capacity(std::size_t block_size, std::size_t chunk_size) {
  return chunk_size + largest_expansion * block_size + output_slack;
}

// A line feed stands after the last byte of every block: it is no digit, and it ends every run
// of text, so that the loops over a block test one byte where they would test two.
inline constexpr char block_sentinel = '\n';

constexpr char lower_case(char letter) {
  return static_cast<char>(letter | 0x20);
}

// The byte written for the marker letter of a literal prefix. The output prefix begins with "&"
// like the input's, so the "&" is copied as it is.
template <const tool_profile& profile>
constexpr char output_prefix_letter() {
  static_assert(profile.output_prefix[0] == '&');
  return profile.output_prefix[1];
}

struct scan_stream {
  const char* next; // the first byte not taken yet
  const char* end;  // the end of the block; *end is block_sentinel
  // Where the next output byte goes. Each block comes with room for largest_expansion bytes for
  // every one of its bytes (and output_slack more), so that writing what a block converts to
  // needs no check; put_beyond_room writes more.
  char* out;

  platform::file source;
  platform::file destination;
  std::span<char> block;      // the block and the input_padding bytes after it
  char* out_begin;            // what is not yet written starts here
  char* out_limit;            // the end of the output buffer
  std::size_t chunk_size;     // the size of every write but the last
  std::uint64_t bytes_read;   // where in the source `end` is
  char byte_before;           // the byte before the block: a line feed at the start
  bool can_read_ahead;        // the source can be read at any offset without taking it
  bool input_failed = false;  // the input could not be read to its end
  bool output_failed = false; // a write failed: nothing more is written or read
  bool input_ended = false;
  run_failure failure;
};

// Reads the next block, once every byte of this one is taken. False at the end of the input,
// after a failed read, and once a write has failed.
bool refill(scan_stream& stream);

// Writes `count` bytes where the room that came with the block may not hold them: what a
// converter held back. Keeps the room for the rest of the block.
void put_beyond_room(scan_stream& stream, const char* bytes, std::size_t count);

// How many of the `count` bytes at `bytes` are digits, up to the first that is none: a
// converter's own search, which may read no byte past the `count`.
using digit_counter = std::size_t (*)(const char* bytes, std::size_t count);

// How many bytes from stream.next on are digits, by `count_digits`, up to the first that is none
// or the end of the input, read ahead without taking them. Empty where the source cannot be read
// ahead (a pipe); after a failed read the input has failed and the rest of the block is dropped.
std::optional<std::uint64_t> count_digits_ahead(scan_stream& stream, digit_counter count_digits);

// The input could not be read to its end, here, for the system's reason `error`: nothing of the
// rest of the block is written.
void fail_input(scan_stream& stream, int error);

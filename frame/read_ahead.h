// Reading the source ahead of the conversion, on a thread of its own: the next block is read
// while the scanner converts the one before, so that the time the system takes to read overlaps
// the time the conversion takes. Only a regular file is read ahead so: a read from a pipe may
// wait for ever, and a run that ends early would wait with it.
#pragma once

#include "hand_over.h"
#include "platform.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

// The blocks read ahead: while the scanner converts one, the reader fills the other.
inline constexpr std::uint32_t blocks_read_ahead = 2;

// What one read gave: a count of bytes, 0 at the end of the input, -1 after a failed read.
struct block_read {
  std::ptrdiff_t count = 0;
  int error = 0; // the system's reason for a failed read
};

struct read_ahead {
  platform::file source;
  // The places of the blocks, each `place_size` bytes, of which a read fills `block_size` at most.
  char* places = nullptr;
  std::size_t place_size = 0;
  std::size_t block_size = 0;
  // Block n goes to place n % blocks_read_ahead: the reader reads it once the scanner has given
  // back the block that had the place before.
  std::array<block_read, blocks_read_ahead> reads;
  hand_over_count blocks_read{0};
  hand_over_count blocks_given_back{0};
  std::atomic<bool> stopped{false}; // the scanner takes no more blocks
  bool on_thread = false;
  platform::thread reader;
  std::uint32_t blocks_taken = 0; // the scanner's own count
};

// Prepares reading `source` into `places`, which holds blocks_read_ahead places of `place_size`
// bytes, in reads of `block_size` bytes; a regular file is read ahead from now on.
void start_reading_ahead(read_ahead& reading, platform::file source, std::span<char> places,
                         std::size_t place_size, std::size_t block_size);

// Gives back the block taken before, if any, and takes the next one: where it is, and what the
// read gave. Call no more once a read gave 0 or -1.
char* take_block(read_ahead& reading, block_read& result);

// Stops reading, and waits for the reader to end.
void stop_reading_ahead(read_ahead& reading);

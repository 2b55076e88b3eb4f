// The reader ahead of the conversion.
#include "read_ahead.h"

namespace {

char* place_of(const read_ahead& reading, std::uint32_t block) {
  return reading.places + (block % blocks_read_ahead) * reading.place_size;
}

block_read read_into(const read_ahead& reading, char* place) {
  std::ptrdiff_t count = platform::read_block(reading.source, place, reading.block_size);
  return {count, count < 0 ? platform::last_error() : 0};
}

void read_blocks(void* reading_ahead) {
  read_ahead& reading = *static_cast<read_ahead*>(reading_ahead);
  for (std::uint32_t block = 0;; ++block) {
    // The place is free once the block that had it before is given back; a stop comes as one
    // more block given back.
    wait_until_counted(reading.blocks_given_back, block - blocks_read_ahead);
    if (reading.stopped.load(std::memory_order_relaxed)) {
      return;
    }
    block_read result = read_into(reading, place_of(reading, block));
    reading.reads[block % blocks_read_ahead] = result;
    count_one_more(reading.blocks_read);
    if (result.count <= 0) {
      return;
    }
  }
}

} // namespace

void start_reading_ahead(read_ahead& reading, platform::file source, std::span<char> places,
                         std::size_t place_size, std::size_t block_size) {
  reading.source = source;
  reading.places = places.data();
  reading.place_size = place_size;
  reading.block_size = block_size;
  // Without a thread the same reads happen, each as its block is taken: only the overlap is
  // lost.
  reading.on_thread = platform::can_read_at(source) &&
                      platform::start_thread(read_blocks, &reading, reading.reader);
}

char* take_block(read_ahead& reading, block_read& result) {
  std::uint32_t block = reading.blocks_taken++;
  char* place = place_of(reading, block);
  if (!reading.on_thread) {
    result = read_into(reading, place);
    return place;
  }
  if (block > 0) {
    count_one_more(reading.blocks_given_back);
  }
  wait_until_counted(reading.blocks_read, block);
  result = reading.reads[block % blocks_read_ahead];
  return place;
}

void stop_reading_ahead(read_ahead& reading) {
  if (reading.on_thread) {
    reading.stopped.store(true, std::memory_order_relaxed);
    count_one_more(reading.blocks_given_back);
    platform::wait_for_thread(reading.reader);
  }
}

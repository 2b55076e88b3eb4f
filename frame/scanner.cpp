// The stream under the line scanner (scan_lines.h): blocks read, chunks written, literals counted
// ahead, and the choice of the path the scanner runs on.
#include "scanner.h"
#include "frame.h"
#include "in_place.h"
#include "scan_stream.h"

#include <algorithm>
#include <cstring>

namespace {

void put(scan_stream& stream, const char* bytes, std::size_t count) {
  std::memcpy(stream.out, bytes, count);
  stream.out += count;
}

void note_failure(scan_stream& stream, failed_stream failed, int error) {
  if (stream.first_failure == failed_stream::none) {
    stream.first_failure = failed;
    stream.failure_error = error;
  }
}

// Takes note of a failed write, which the writer behind tells once a buffer comes back.
void take_write_failure(scan_stream& stream) {
  if (stream.writing->failed.load(std::memory_order_acquire)) {
    stream.output_failed = true;
    note_failure(stream, failed_stream::destination, stream.writing->error);
  }
}

// Hands every whole chunk gathered over to be written, and goes on in the other buffer with the
// rest.
void write_chunks(scan_stream& stream) {
  std::size_t gathered = static_cast<std::size_t>(stream.out - stream.out_begin);
  std::size_t whole = gathered - gathered % stream.chunk_size;
  if (stream.output_failed || whole == 0) {
    return;
  }
  std::uint32_t job = hand_over(*stream.writing, stream.out_begin, whole);
  // The other buffer went out with the job before.
  wait_for_job(*stream.writing, job - 1);
  take_write_failure(stream);
  char* filled = stream.out_begin;
  std::size_t buffer_size = static_cast<std::size_t>(stream.out_limit - filled);
  std::memcpy(stream.spare_out, filled + whole, gathered - whole);
  stream.out_begin = stream.spare_out;
  stream.out_limit = stream.out_begin + buffer_size;
  stream.out = stream.out_begin + (gathered - whole);
  stream.spare_out = filled;
}

} // namespace

bool refill(scan_stream& stream) {
  if (stream.end > stream.block.data()) {
    stream.byte_before = stream.end[-1];
  }
  write_chunks(stream);
  if (stream.output_failed || stream.input_failed || stream.input_ended) {
    return false;
  }
  block_read result;
  stream.block = {take_block(*stream.reading, result), stream.reading->place_size};
  std::ptrdiff_t count = result.count;
  if (count <= 0) {
    if (count < 0) {
      stream.input_failed = true;
      note_failure(stream, failed_stream::source, result.error);
    }
    stream.input_ended = true;
    stream.next = stream.end = stream.block.data();
    stream.block[0] = block_sentinel;
    return false;
  }
  stream.bytes_read += static_cast<std::uint64_t>(count);
  stream.next = stream.block.data();
  stream.end = stream.next + count;
  stream.block[static_cast<std::size_t>(count)] = block_sentinel;
  return true;
}

void put_beyond_room(scan_stream& stream, const char* bytes, std::size_t count) {
  const std::size_t room_for_block =
      largest_expansion * static_cast<std::size_t>(stream.end - stream.next) + output_slack;
  for (;;) {
    std::size_t room = static_cast<std::size_t>(stream.out_limit - stream.out);
    std::size_t part = count < room ? count : room;
    put(stream, bytes, part);
    bytes += part;
    count -= part;
    if (count == 0 && room - part >= room_for_block) {
      return;
    }
    write_chunks(stream); // leaves less than a chunk, and so room for a block
    if (stream.output_failed) {
      return;
    }
  }
}

void fail_input(scan_stream& stream, int error) {
  stream.input_failed = true;
  note_failure(stream, failed_stream::source, error);
  stream.next = stream.end;
}

std::optional<std::uint64_t> count_digits_ahead(scan_stream& stream,
                                                const std::array<bool, 256>& is_digit) {
  const char* digit = stream.next;
  while (is_digit[static_cast<unsigned char>(*digit)]) {
    ++digit;
  }
  std::uint64_t count = static_cast<std::uint64_t>(digit - stream.next);
  if (digit < stream.end) {
    return count;
  }
  if (!stream.can_read_ahead) {
    return std::nullopt;
  }
  // Read ahead into the room of the output buffer, which this block will not need: every byte
  // of the block from here on is a digit, and the literal converts to fewer bytes than it has.
  // Whole chunks go out first, so that the room is large.
  write_chunks(stream);
  if (stream.output_failed) {
    fail_input(stream, stream.failure_error); // the write's failure is the one reported
    return count;
  }
  std::span<char> scratch(stream.out + static_cast<std::size_t>(stream.end - stream.next),
                          stream.out_limit);
  // Most literals end soon after the block: the first reads are short, and each one longer.
  std::size_t piece = 256;
  for (std::uint64_t offset = stream.bytes_read;; piece = std::min(piece * 2, scratch.size())) {
    std::ptrdiff_t got = platform::read_block_at(stream.source, offset, scratch.data(),
                                                 std::min(piece, scratch.size()));
    if (got < 0) {
      fail_input(stream, platform::last_error());
      return count;
    }
    for (std::ptrdiff_t i = 0; i < got; ++i) {
      if (!is_digit[static_cast<unsigned char>(scratch[static_cast<std::size_t>(i)])]) {
        return count + static_cast<std::uint64_t>(i);
      }
    }
    if (got == 0) {
      return count;
    }
    count += static_cast<std::uint64_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

bool runs_here(scan_path path) {
  switch (path) {
  case scan_path::scalar:
    return true;
#ifdef SPOOL_X86_VECTORS
  case scan_path::ssse3:
    return __builtin_cpu_supports("ssse3");
  case scan_path::avx2:
    return __builtin_cpu_supports("avx2");
#endif
  default:
    return false;
  }
}

scan_path fastest_scan_path() {
  for (scan_path path : {scan_path::avx2, scan_path::ssse3}) {
    if (runs_here(path)) {
      return path;
    }
  }
  return scan_path::scalar;
}

int convert_lines(const tool_profile& profile, file_set files) {
  char input_block[input_capacity(io_block_size)];
  char output[output_capacity(io_block_size, output_chunk_size)];
  return convert_lines_through(profile, files, input_block, output, output_chunk_size,
                               fastest_scan_path());
}

int convert_lines_through(const tool_profile& profile, file_set files, std::span<char> input_block,
                          std::span<char> output, std::size_t chunk_size, scan_path path) {
  write_behind writing;
  prepare_writing_behind(writing, files.destination, chunk_size);
  read_ahead reading;
  std::size_t place_size = input_block.size() / blocks_read_ahead;
  start_reading_ahead(reading, files.source, input_block, place_size, place_size - input_padding);
  scan_stream stream{};
  stream.source = files.source;
  stream.reading = &reading;
  stream.block = input_block.first(place_size);
  stream.next = stream.end = input_block.data();
  std::size_t buffer_size = output.size() / 2;
  stream.out = stream.out_begin = output.data();
  stream.out_limit = output.data() + buffer_size;
  stream.spare_out = stream.out_limit;
  stream.writing = &writing;
  stream.chunk_size = chunk_size;
  stream.byte_before = '\n';
  stream.can_read_ahead = platform::can_read_at(files.source);

  if (refill(stream)) {
    profile.scan_lines(stream, path);
  }
  stop_reading_ahead(reading);
  // After a failed write nothing more is written.
  std::size_t rest =
      stream.output_failed ? 0 : static_cast<std::size_t>(stream.out - stream.out_begin);
  finish_writing_behind(writing, stream.out_begin, rest);
  take_write_failure(stream);
  return finish_run(profile, files, stream.first_failure, stream.failure_error);
}

// The stream under the line scanner (window_scanner.h): blocks read, chunks written, literals
// counted ahead, and the paths the processor runs.
#include "scanner/scanner.h"
#include "run/frame.h"
#include "scanner/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

void put(scan_stream& stream, const char* bytes, std::size_t count) {
  std::memcpy(stream.out, bytes, count);
  stream.out += count;
}

void write_out(scan_stream& stream, const char* bytes, std::size_t count) {
  if (!platform::write_all(stream.destination, bytes, count)) {
    stream.output_failed = true;
    note_failure(stream.failure, failed_stream::destination, platform::last_error());
  }
}

// Writes every whole chunk gathered, and moves the rest to the front of the buffer.
void write_chunks(scan_stream& stream) {
  char* written = stream.out_begin;
  while (!stream.output_failed &&
         static_cast<std::size_t>(stream.out - written) >= stream.chunk_size) {
    write_out(stream, written, stream.chunk_size);
    written += stream.chunk_size;
  }
  std::size_t rest = static_cast<std::size_t>(stream.out - written);
  std::memmove(stream.out_begin, written, rest);
  stream.out = stream.out_begin + rest;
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
  std::ptrdiff_t count =
      platform::read_block(stream.source, stream.block.data(), stream.block.size() - input_padding);
  if (count <= 0) {
    if (count < 0) {
      stream.input_failed = true;
      note_failure(stream.failure, failed_stream::source, platform::last_error());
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
  // The "&" that ended the block before, where one did, for the scanners' look one byte back.
  stream.block.data()[-1] = stream.byte_before == '&' ? '&' : '\0';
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
  note_failure(stream.failure, failed_stream::source, error);
  stream.next = stream.end;
}

std::optional<std::uint64_t> count_digits_ahead(scan_stream& stream, digit_counter count_digits) {
  const auto in_block = static_cast<std::size_t>(stream.end - stream.next);
  std::uint64_t count = count_digits(stream.next, in_block);
  if (count < in_block) {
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
    fail_input(stream, stream.failure.error); // the write's failure is the one reported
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
    const std::size_t digits = count_digits(scratch.data(), static_cast<std::size_t>(got));
    if (digits < static_cast<std::size_t>(got) || got == 0) {
      return count + digits;
    }
    count += static_cast<std::uint64_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

bool runs_here(scan_path path) {
  switch (path) {
  case scan_path::bytes:
    return true;
#ifdef SPOOL_X86_VECTORS
  case scan_path::avx2:
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  case scan_path::avx512:
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && runs_here(scan_path::avx2);
#endif
  default:
    return false;
  }
}

scan_path fastest_scan_path(const tool_profile& profile) {
  for (std::size_t path = scan_path_count; path-- > 0;) {
    if (runs_here(static_cast<scan_path>(path)) && profile.scanners[path] != nullptr) {
      return static_cast<scan_path>(path);
    }
  }
  return scan_path::bytes;
}

namespace {

// The kernel copies to and from a buffer that begins inside a cache line a third slower.
constexpr std::align_val_t cache_line{64};

struct buffer_deleter {
  void operator()(char* buffer) const { ::operator delete[](buffer, cache_line); }
};

// The output buffer follows the input buffer in one allocation, and begins on a cache line too.
static_assert(input_capacity(io_block_size) % static_cast<std::size_t>(cache_line) == 0);

} // namespace

run_failure convert_lines(const tool_profile& profile, const file_set& files) {
  // Allocated once for the run, off the stack, and left unset: every byte that decides anything is
  // written before it is read, and the padding after a block's sentinel, which the scanners load,
  // decides nothing. Memory that cannot be had is a failure of the destination, which gets
  // nothing.
  constexpr std::size_t input_size = input_capacity(io_block_size);
  constexpr std::size_t output_size = output_capacity(io_block_size, output_chunk_size);
  std::unique_ptr<char[], buffer_deleter> buffers(
      new (cache_line, std::nothrow) char[input_size + output_size]);
  if (!buffers) {
    return {failed_stream::destination, platform::out_of_memory_error()};
  }
  return convert_lines_through(
      files, {buffers.get(), input_size}, {buffers.get() + input_size, output_size},
      output_chunk_size, profile.scanners[static_cast<std::size_t>(chosen_scan_path(profile))]);
}

run_failure convert_lines_through(const file_set& files, std::span<char> input_block,
                                  std::span<char> output, std::size_t chunk_size,
                                  line_scanner scanner) {
  scan_stream stream{};
  stream.source = files.source;
  stream.destination = files.destination;
  std::memset(input_block.data(), 0, input_front_padding);
  stream.block = input_block.subspan(input_front_padding);
  stream.next = stream.end = stream.block.data();
  stream.out = stream.out_begin = output.data();
  stream.out_limit = output.data() + output.size();
  stream.chunk_size = chunk_size;
  stream.byte_before = '\n';
  stream.can_read_ahead = platform::can_read_at(files.source);

  if (refill(stream)) {
    scanner(stream);
  }
  if (!stream.output_failed && stream.out > stream.out_begin) {
    write_out(stream, stream.out_begin, static_cast<std::size_t>(stream.out - stream.out_begin));
  }
  return stream.failure;
}

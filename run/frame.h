// The conversion frame: everything UNSPOOL and RESPOOL do alike. A program is the frame run
// with its own tool_profile.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Exit statuses of both programs.
inline constexpr int status_converted = 0;
inline constexpr int status_usage_or_file_error = 1;
inline constexpr int status_destination_incomplete = 255;

// The source is read in blocks of this size: reads larger than this gain nothing, and a block
// stays in the cache with the code that scans it.
inline constexpr std::size_t io_block_size = 128 * 1024;

// The destination is written in chunks of exactly this size, so that every write after the
// first starts on a page boundary; larger writes were slower, not faster.
inline constexpr std::size_t output_chunk_size = 256 * 1024;

struct scan_stream;

// The paths of the line scanner, the fastest last. Each is the same conversion: a byte at a time
// (byte_scanner.h) on every processor, and a window of 64 bytes at a time (window_scanner.h) where
// the processor has the instructions of a kernel: AVX2, or AVX-512 with its byte permutes and
// compression (VBMI and VBMI2).
enum class scan_path { bytes, avx2, avx512 };
inline constexpr std::size_t scan_path_count = 3;

// A program's line scanner on one path: it converts every line of the stream, from the first
// block read to the end of the input.
using line_scanner = void (*)(scan_stream& stream);

// The paths this build has, and a program's table of line scanners by scan_path, from its scanner
// on each path. The window scanner's units are compiled on x86-64 alone (CMake defines
// SPOOL_X86_VECTORS there): elsewhere the table names none of their scanners, and has none there.
#ifdef SPOOL_X86_VECTORS
inline constexpr std::array scan_paths_built = {scan_path::bytes, scan_path::avx2,
                                                scan_path::avx512};
#define SCANNERS_BY_PATH(bytes, avx2, avx512)                                                      \
  { bytes, avx2, avx512 }
#else
inline constexpr std::array scan_paths_built = {scan_path::bytes};
#define SCANNERS_BY_PATH(bytes, avx2, avx512)                                                      \
  { bytes, nullptr, nullptr }
#endif

// The constants that make the frame one program or the other.
struct tool_profile {
  std::string_view name; // as --version and the reasons on standard error name the program
  std::array<std::string_view, 4> usage_lines;
  std::string_view message_frame; // holds one "%s", where the message goes
  char marker_letter;             // upper case; the input may have either case
  std::string_view output_prefix; // two bytes, written in place of a literal prefix
  // The program's line scanner on each path, by scan_path; none for a path the build has not.
  std::array<line_scanner, scan_path_count> scanners;
};

struct in_place_rewrite;

// Ends the life of a rewrite, where its type is known (in_place.cpp).
struct in_place_rewrite_deleter {
  void operator()(in_place_rewrite* rewrite) const;
};

// The two streams of one run, open from set_up_files until finish_run closes them, and what the
// run must finish.
struct file_set {
  platform::file source;
  platform::file destination;
  // The files as a failure to read or to write names them: in place, both are the given name.
  std::string source_name;
  std::string destination_name;
  // In place, the new file that finish_run puts in place once it is complete, or undoes with
  // the saved name; none otherwise.
  std::unique_ptr<in_place_rewrite, in_place_rewrite_deleter> rewrite;
};

// Which stream failed first, for the report of the failure.
enum class failed_stream { none, source, destination };

// What failed first in a conversion, if anything, with the system's reason.
struct run_failure {
  failed_stream stream = failed_stream::none;
  int error = 0;
};

// Notes a failure unless one came before it: the first is the cause, and the one reported.
inline void note_failure(run_failure& failure, failed_stream failed, int error) {
  if (failure.stream == failed_stream::none) {
    failure = {failed, error};
  }
}

// Prints the usage text and, when given, the message (in the form standard output shows it) inside
// the profile's message frame, then ends the program with status_usage_or_file_error.
[[noreturn]] void report_usage_and_exit(const tool_profile& profile,
                                        std::optional<std::string_view> message);

// Opens the source and creates the destination named by the command line. An .ENV source
// rewritten in place gets its .ORG name as well and is read under it, and the destination is a
// new file beside it. Returns only when both are open.
file_set set_up_files(const tool_profile& profile, int argument_count,
                      const char* const* arguments);

// Converts the whole source into the destination, and says what failed first, if anything: the
// conversion stops at a failure, and nothing is closed.
run_failure convert_lines(const tool_profile& profile, const file_set& files);

// Ends the run: closes both streams, and in place either gives the complete new file the given
// name or undoes the rewrite, so that after any failure the folder is as it was; a saved name
// that another run took since the set-up ends the run with the message. A failure
// is reported on standard error. Returns the exit status.
int finish_run(const tool_profile& profile, file_set& files, run_failure failure);

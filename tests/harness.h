// Runs the real programs in scratch folders and reads back what they leave there.
#pragma once

#include "reference_model.h"
#include "run/frame.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct program_run {
  int status;
  std::string standard_output;
  std::string standard_error;
  // The most memory the program held at once; 0 where the system does not tell.
  std::size_t peak_memory_kib = 0;
};

// A new empty folder, removed again when the test that made it ends, whether it passed or
// failed.
std::filesystem::path make_scratch_folder();

// Whether memory figures of the programs mean anything: sanitizers add memory of their own, and
// so does an emulator that runs the programs of a build for another processor.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32) || defined(PROGRAM_EMULATOR)
inline constexpr bool memory_is_measured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool memory_is_measured = false;
#else
inline constexpr bool memory_is_measured = true;
#endif
#else
inline constexpr bool memory_is_measured = true;
#endif

#ifndef _WIN32
// A new empty folder as make_scratch_folder makes, that other users can reach: where the folder
// for temporary files is private, one in /tmp or in the test's working folder. Empty where no
// folder is open to them.
std::filesystem::path make_scratch_folder_for_others();
#endif

// A program started and not yet waited for.
struct started_program {
  std::intptr_t process; // a process id, or a handle where processes have those
  std::filesystem::path output_folder;
};

// Holds programs back until it is opened, so that several start at the same moment. Only POSIX
// systems have one: on Windows programs start one after the other.
struct start_gate {
  int read_end;
  int write_end;
};
#ifndef _WIN32
start_gate make_gate();
void open_gate(start_gate& gate);

// How a program is started beyond its command line, on POSIX systems.
struct start_options {
  // A privileged test process runs the program as this user, with these groups (the first is
  // the primary one); -1 leaves the test's own.
  int user = -1;
  std::vector<int> groups;
  int umask = -1;                   // -1 leaves the test's own
  bool output_closed = false;       // standard output is a pipe that nobody reads
  std::vector<std::string> wrapper; // a command the program runs under, such as unshare -r
};

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& folder, const start_options& options);

// Runs the program with its standard output on a pseudo-terminal that passes every byte as it
// comes, and with no environment but LANG=`locale`; the output is what the terminal received.
program_run run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder, const std::string& locale);
#endif

// A path of the build, as this system names it.
std::string native_path(const char* path);

// Starts `program` with `arguments` in `folder`, standard input empty; with a gate, once the
// gate is opened.
started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& folder,
                              const start_gate* gate = nullptr);

// Waits for the program to end. A program ended by a signal has the status 128 + the signal.
program_run finish_program(const started_program& started);

// Starts the program and waits for it; where the system tells, with its peak memory.
program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Every file under `folder` by its path relative to it, with its bytes; a folder appears as its
// path followed by "/", with no bytes, a symbolic link as "-> " and its target, and a FIFO or a
// socket as "(special file)".
using folder_map = std::map<std::string, std::string>;
folder_map folder_contents(const std::filesystem::path& folder);

// Makes the files and folders of `files` in `root`, the inverse of folder_contents for files
// and folders.
void lay_out(const std::filesystem::path& root, const folder_map& files);

// A line of hexadecimal literals and its conversion.
inline const std::string hex_line = "&H0F,&h3c\r\n";
inline const std::string binary_line = "&b00001111,&b00111100\r\n";

// The paths of the line scanner the programs are tested on here: each path of the build that the
// processor runs, as it reports them itself (processor_paths.h), the programs' own choice first:
// the fastest, which the programs as built run. Windows has no builds on other paths: the
// programs' own choice alone.
std::vector<scan_path> tested_scan_paths();

// The build of `name` (unspool, respool or fault_runner) whose scanner runs on `path`, one of
// tested_scan_paths(): `as_built`, the program as built, on the path it chooses, and on another
// path the build whose choice is fixed to it at link time (tests/support/fixed_scan_path.cpp).
std::string build_on_path(scan_path path, const std::string& as_built, const std::string& name);

// The paths tested and those the processor lacks, for a test's output.
std::string tested_paths_report();

// The built program whose scanner runs on `path`, one of tested_scan_paths().
std::string program_of(tool program, scan_path path);

// The golden texts in Shift-JIS, as the programs write them to a file or a pipe, or in UTF-8, as a
// UTF-8 terminal shows them (tests/golden/utf8).
enum class text_form { shift_jis, utf8 };

// The built program, its usage text, and the usage text followed by a message as the console
// receives it: UNSPOOL frames a message as CR LF, M, CR CR LF, RESPOOL as CR CR LF CR LF, M,
// CR CR LF. `message` names a golden file; `path` fills its "%s".
std::string program_of(tool program);
std::string usage(tool program, text_form form = text_form::shift_jis);
std::string failure(tool program, const std::string& message, const std::string& path = "",
                    text_form form = text_form::shift_jis);

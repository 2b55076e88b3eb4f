// Faults injected under the programs: a read, a write or the close of the destination fails, for
// good or once, a call is cut short or interrupted, the user interrupts the run, or the program is
// killed, at every byte offset of a small sample and at the block boundaries of a sample of several
// blocks. A failed run ends with 255 and says why on standard error; a short or interrupted call
// changes nothing. The source stays whole. In place, a failed or interrupted run leaves the folder
// as it was, and a killed one leaves the original under the given name; with two names the
// destination holds a beginning of the right conversion.
#include "fault_kinds.h"
#include "harness.h"
#include "processor_paths.h"
#include "run/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Lines that start with a literal, and copied lines with one after their start, which stays.
std::string hex_sample() {
  std::string sample;
  for (int line = 0; line < 12; ++line) {
    sample += line % 3 == 0 ? "NAME" + std::to_string(line) + "=&H0F PELK \x83\x5c\r\n"
                            : "&H" + std::to_string(line * 7) + "F,&h3c,&HA" +
                                  std::to_string(line) + " ; setting\r\n";
  }
  return sample;
}

// Enough lines that the input takes several blocks and the output of each program several
// chunks, so that writes come after the one that fails.
std::string large_hex_sample() {
  std::string line_set = hex_sample();
  std::string sample;
  while (sample.size() < 4 * io_block_size + io_block_size / 3) {
    sample += line_set;
  }
  return sample;
}

// Literals of a thousand digits and more, so that nearly every block boundary falls inside one:
// RESPOOL reads ahead there, or holds the digits where its source is a pipe.
std::string long_literal_sample() {
  std::string line = "&H";
  for (int digit = 0; digit < 1000; ++digit) {
    line += "0123456789ABCDEF"[(digit * 7) % 16];
  }
  line += ",&h3c\r\nNAME=PELK\r\n";
  std::string sample;
  while (sample.size() < 3 * io_block_size) {
    sample += line;
  }
  return sample;
}

// The source is named on the command line, or (POSIX only) is a pipe that PIPE.C leads to, or is
// rewritten in place on a system that refuses every link, as file systems without links do.
enum class form { two_arguments, in_place, from_a_pipe, in_place_without_links };
enum class sample_size { small, large, long_literals };

// Where a fault strikes: at every offset of the small sample (every third for the kinds that
// strike once), or at a few, where the scanner's state changes.
enum class offset_set { every_byte, a_few };

struct fault_case {
  tool program;
  fault_kind kind;
  form arguments;
  sample_size size;
  // The path of the scanner the run takes: the programs' own choice, the first of
  // tested_scan_paths(), with every offset, and the others at a few offsets.
  scan_path path = tested_scan_paths().front();
  offset_set offsets = offset_set::every_byte;
};

bool on_own_path(const fault_case& test) {
  return test.path == tested_scan_paths().front();
}

const fault_properties& fault_of(const fault_case& test) {
  return properties_of(test.kind);
}

void PrintTo(const fault_case& test, std::ostream* stream) {
  *stream << (test.program == tool::unspool ? "unspool " : "respool ") << fault_of(test).name
          << (test.arguments == form::in_place                 ? " in place"
              : test.arguments == form::in_place_without_links ? " in place without links"
              : test.arguments == form::from_a_pipe            ? " from a pipe"
                                                               : " to a second file")
          << (test.size == sample_size::large           ? ", large sample"
              : test.size == sample_size::long_literals ? ", long literals"
                                                        : "")
          << (on_own_path(test) ? ""
                                : ", on the " + std::string(name_of_path(test.path)) + " path");
}

// A call cut short or interrupted is no failure: the run must go on to the end.
bool is_harmless(const fault_properties& fault) {
  return fault.ending == fault_ending::converted;
}

// Whether the run ends by a signal, so that nothing is reported.
bool ends_by_signal(const fault_properties& fault) {
  return fault.ending == fault_ending::interrupted || fault.ending == fault_ending::killed;
}

// What a failed run writes to standard error: the program, the file the failure was about, and
// the system's reason. The reasons are the POSIX ones this build injects; on Windows the system's
// text is checked to be there.
void expect_reason(const fault_case& test, const std::string& reported, const std::string& file,
                   std::size_t offset) {
  const std::string head =
      std::string(test.program == tool::unspool ? "unspool" : "respool") + ": " + file + ": ";
#ifdef _WIN32
  EXPECT_TRUE(reported.starts_with(head) && reported.size() > head.size() + 2)
      << "offset " << offset << ": " << reported;
#else
  EXPECT_EQ(reported, head + std::strerror(fault_of(test).error) + "\n") << "offset " << offset;
#endif
}

// A few offsets of `counted`, where the scanner's state changes: its first and last bytes, and in
// its first literal and its last the "&", the marker letter and the first digits.
std::vector<std::size_t> few_offsets(std::string_view counted) {
  std::vector<std::size_t> offsets = {0, 1, counted.size() - 1};
  for (std::size_t literal : {counted.find('&'), counted.rfind('&')}) {
    for (std::size_t byte = literal; byte < literal + 4 && byte < counted.size(); ++byte) {
      offsets.push_back(byte);
    }
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

// The offsets a fault strikes at: every byte of what the kind counts (the input for reads, the
// output for writes), or around each block boundary of a large sample. A kind whose offset counts
// nothing strikes at the end, after each beginning of the input. A short call takes the offset as
// the most a call gives. With a few offsets, the small sample's are those of few_offsets, and
// the large sample's those around its first two block boundaries, its first byte and its last;
// its calls cut short give 64 bytes or 4,096.
std::vector<std::size_t> offsets_for(const fault_case& test, const std::string& input,
                                     const std::string& output) {
  const std::size_t input_size = input.size();
  const std::size_t output_size = output.size();
  const fault_properties& fault = fault_of(test);
  if (fault.offset == fault_offset::call_size) {
    // Calls of a byte or a few over a large sample take most of the time, and the blocks they
    // give are no smaller than the small sample's.
    if (test.offsets == offset_set::a_few && test.size != sample_size::small) {
      return {64, 4096};
    }
    return {1, 2, 3, 7, 64, 4096};
  }
  if (fault.ending == fault_ending::interrupted && test.size == sample_size::small) {
    // The signal's handler is the same whatever the offset: a few of them.
    return {0, 1, output_size / 2, output_size - 1};
  }
  const std::size_t counted =
      fault.offset == fault_offset::bytes_read || fault.offset == fault_offset::unused
          ? input_size + 1
          : output_size;
  std::vector<std::size_t> offsets;
  if (test.offsets == offset_set::a_few) {
    if (test.size == sample_size::small) {
      // A read fault, and a kind whose offset counts nothing, strikes at the end of the input too.
      return few_offsets(fault.offset == fault_offset::bytes_written ? output : input + "\n");
    }
    offsets = {0};
    for (std::size_t boundary : {io_block_size, 2 * io_block_size}) {
      for (std::size_t offset : {boundary - 1, boundary, boundary + 1}) {
        if (offset < counted) {
          offsets.push_back(offset);
        }
      }
    }
    offsets.push_back(counted - 1);
    return offsets;
  }
  if (test.size != sample_size::small) {
    for (std::size_t boundary = 0; boundary < counted; boundary += io_block_size) {
      for (std::size_t offset : {boundary, boundary + 1, boundary + io_block_size - 1}) {
        if (offset < counted) {
          offsets.push_back(offset);
        }
      }
    }
    offsets.push_back(counted - 1);
    return offsets;
  }
#ifdef _WIN32
  // Under Wine a process takes long to start: every seventh offset, and the last.
  const std::size_t step = 7;
#else
  // The kinds that fail for good are the ones a user meets; every byte of those.
  const std::size_t step = fault.error != 0 && !fault.once ? 1 : 3;
#endif
  for (std::size_t offset = 0; offset < counted; offset += step) {
    offsets.push_back(offset);
  }
  offsets.push_back(counted - 1);
  return offsets;
}

std::string program_name(tool program) {
  return program == tool::unspool ? "unspool" : "respool";
}

std::string sample_of(const fault_case& test) {
  const std::string hex = test.size == sample_size::large           ? large_hex_sample()
                          : test.size == sample_size::long_literals ? long_literal_sample()
                                                                    : hex_sample();
  return test.program == tool::unspool ? hex : reference_conversion(tool::unspool, hex);
}

// Runs the fault runner with the fault at `offset` on `input`, in the form the case names.
program_run run_with_fault(const fault_case& test, fault_kind kind, std::size_t offset,
                           const std::string& input, const fs::path& root) {
  const std::string runner = build_on_path(test.path, FAULT_RUNNER, "fault_runner");
  write_file(root / "FOO.ENV", input);
  std::vector<std::string> arguments = {name_of(kind), std::to_string(offset),
                                        program_name(test.program)};
  switch (test.arguments) {
  case form::in_place:
    arguments.insert(arguments.end(), {"FOO.ENV"});
    break;
  case form::in_place_without_links:
#ifndef _WIN32
    arguments.insert(arguments.end(), {"FOO.ENV"});
    return run_program(FAULT_RUNNER_WITHOUT_LINKS, arguments, root);
#endif
    break;
  case form::two_arguments:
    arguments.insert(arguments.end(), {"FOO.ENV", "OUT.ENV"});
    break;
  case form::from_a_pipe: {
#ifndef _WIN32
    fs::create_symlink("/dev/stdin", root / "PIPE.C");
    arguments.insert(arguments.end(), {"PIPE.C", "OUT.ENV"});
    start_options options;
    options.wrapper = {"sh", "-c", "cat FOO.ENV | exec \"$0\" \"$@\""};
    return run_program(runner, arguments, root, options);
#endif
    break;
  }
  }
  return run_program(native_path(runner.c_str()), arguments, root);
}

#ifndef _WIN32
// How many times RESPOOL reads ahead in the sample, for the offsets of the read-ahead faults.
std::size_t reads_ahead_in(const fault_case& test, const std::string& sample) {
  program_run run =
      run_with_fault(test, fault_kind::calls_recorded, 0, sample, make_scratch_folder());
  std::size_t reads = 0;
  for (std::size_t at = 0; (at = run.standard_error.find("read ahead\n", at)) != std::string::npos;
       ++at) {
    ++reads;
  }
  return reads;
}
#endif

class injected_fault : public testing::TestWithParam<fault_case> {};

TEST_P(injected_fault, ends_as_it_must_and_loses_nothing) {
  const fault_case& test = GetParam();
  const std::string sample = sample_of(test);
  const std::string conversion = reference_conversion(test.program, sample);
  const bool without_links = test.arguments == form::in_place_without_links;
  const bool in_place = test.arguments == form::in_place || without_links;
  const std::string source_name = test.arguments == form::from_a_pipe ? "PIPE.C" : "FOO.ENV";
  const fault_properties& fault = fault_of(test);

  std::vector<std::size_t> offsets = offsets_for(test, sample, conversion);
#ifndef _WIN32
  if (fault.offset == fault_offset::reads_ahead) {
    // The offset counts the reads ahead before the fault: each of them in turn.
    std::size_t reads = reads_ahead_in(test, sample);
    ASSERT_GT(reads, 0u) << "the sample never makes RESPOOL read ahead";
    offsets.clear();
    for (std::size_t read = 0; read < reads; ++read) {
      offsets.push_back(read);
    }
    if (test.offsets == offset_set::a_few) {
      // The first reads ahead, one in the middle and the last.
      offsets = {0, std::min<std::size_t>(1, reads - 1), reads / 2, reads - 1};
      offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    }
  }
#endif
  std::size_t injected = 0;
  for (std::size_t offset : offsets) {
    ++injected;
    // A fault at the end, such as a failing close, strikes after each beginning of the sample.
    const std::string input =
        fault.offset == fault_offset::unused ? sample.substr(0, offset) : sample;
    const std::string right = reference_conversion(test.program, input);
    fs::path root = make_scratch_folder();
    program_run run = run_with_fault(test, test.kind, offset, input, root);
    ASSERT_EQ(run.status, status_after(fault, offset)) << "offset " << offset;
    ASSERT_EQ(run.standard_output, "") << "offset " << offset;
    if (is_harmless(fault) || ends_by_signal(fault)) {
      ASSERT_EQ(run.standard_error, "") << "offset " << offset;
    } else {
      const bool source_failed =
          fault.strikes == fault_call::read || fault.strikes == fault_call::read_ahead;
      expect_reason(test, run.standard_error,
                    in_place        ? "FOO.ENV"
                    : source_failed ? source_name
                                    : "OUT.ENV",
                    offset);
    }

    folder_map files = folder_contents(root);
    ASSERT_TRUE(files["FOO.ENV"] == (in_place && is_harmless(fault) ? right : input))
        << "offset " << offset;
    if (!in_place) {
      files.erase("PIPE.C");
      ASSERT_EQ(files.size(), 2u) << "offset " << offset;
      const std::string& written = files["OUT.ENV"];
      ASSERT_TRUE(is_harmless(fault) ? written == right : right.starts_with(written))
          << "offset " << offset;
    } else if (is_harmless(fault)) {
      ASSERT_EQ(files.size(), 2u) << "offset " << offset;
      ASSERT_TRUE(files["FOO.ORG"] == input) << "offset " << offset;
    } else if (fault.ending == fault_ending::killed) {
      // Nothing could undo what a kill left: the original under the given name (and the
      // saved one, where it has two), and the new file's beginning under its temporary name.
      ASSERT_EQ(files.size(), without_links ? 2u : 3u) << "offset " << offset;
      ASSERT_TRUE(without_links ? !files.contains("FOO.ORG") : files["FOO.ORG"] == input)
          << "offset " << offset;
      files.erase("FOO.ENV");
      files.erase("FOO.ORG");
      ASSERT_TRUE(files.begin()->first.starts_with(".spool-")) << files.begin()->first;
      ASSERT_TRUE(right.starts_with(files.begin()->second)) << "offset " << offset;
    } else {
      ASSERT_EQ(files.size(), 1u) << "offset " << offset;
    }
  }
  std::cout << "faults injected: " << injected << ", all held\n";
}

// The kinds that strike the conversion's reads and writes, and the samples they strike.
std::vector<fault_kind> conversion_fault_kinds() {
  using enum fault_kind;
#ifdef _WIN32
  return {read_fails, write_fails, close_fails};
#else
  return {read_fails,        read_fails_once,    read_short,        read_interrupted, write_fails,
          write_fails_once,  write_short,        write_interrupted, close_fails,      killed,
          sigint_in_writing, sigterm_in_writing, sighup_in_writing};
#endif
}

std::vector<sample_size> conversion_samples() {
#ifdef _WIN32
  return {sample_size::small};
#else
  return {sample_size::small, sample_size::large};
#endif
}

#ifndef _WIN32
const fault_kind read_ahead_kinds[] = {
    fault_kind::read_ahead_fails, fault_kind::read_ahead_fails_once, fault_kind::read_ahead_short,
    fault_kind::read_ahead_interrupted};
const fault_kind pipe_read_kinds[] = {fault_kind::read_fails, fault_kind::read_fails_once,
                                      fault_kind::read_short, fault_kind::read_interrupted};
#endif

// Every kind at every offset on the programs' own path; on the other paths the processor runs, the
// same kinds to a second file and from a pipe, at a few offsets: the scanners differ in what they
// do where a block or a chunk ends, not in how a run ends.
std::vector<fault_case> all_fault_cases() {
  std::vector<fault_case> cases;
  for (tool program : {tool::unspool, tool::respool}) {
    for (fault_kind kind : conversion_fault_kinds()) {
      for (form arguments : {form::two_arguments, form::in_place}) {
        for (sample_size size : conversion_samples()) {
          cases.push_back({program, kind, arguments, size});
        }
      }
#ifndef _WIN32
      cases.push_back({program, kind, form::in_place_without_links, sample_size::small});
#endif
    }
  }
#ifndef _WIN32
  // RESPOOL's reads ahead, where a literal crosses a block, fail as reads do.
  for (fault_kind kind : read_ahead_kinds) {
    for (form arguments : {form::two_arguments, form::in_place}) {
      cases.push_back({tool::respool, kind, arguments, sample_size::long_literals});
    }
  }
  // From a pipe, which RESPOOL cannot read ahead: it holds the digits of a literal instead.
  for (tool program : {tool::unspool, tool::respool}) {
    for (fault_kind kind : pipe_read_kinds) {
      cases.push_back({program, kind, form::from_a_pipe, sample_size::long_literals});
    }
  }
#endif
  const std::vector<scan_path> paths = tested_scan_paths();
  for (auto path = paths.begin() + 1; path != paths.end(); ++path) {
    for (tool program : {tool::unspool, tool::respool}) {
      for (fault_kind kind : conversion_fault_kinds()) {
        for (sample_size size : conversion_samples()) {
          cases.push_back({program, kind, form::two_arguments, size, *path, offset_set::a_few});
        }
      }
#ifndef _WIN32
      for (fault_kind kind : pipe_read_kinds) {
        cases.push_back({program, kind, form::from_a_pipe, sample_size::long_literals, *path,
                         offset_set::a_few});
      }
#endif
    }
#ifndef _WIN32
    for (fault_kind kind : read_ahead_kinds) {
      cases.push_back({tool::respool, kind, form::two_arguments, sample_size::long_literals, *path,
                       offset_set::a_few});
    }
#endif
  }
  return cases;
}

// Each kind once, at a few offsets, the programs taking turns: what a build for another processor
// runs under its emulator, where starting a program takes long (fault_tests_each_kind_once).
std::vector<fault_case> each_kind_once() {
  std::vector<fault_case> cases;
  tool program = tool::unspool;
  for (fault_kind kind : conversion_fault_kinds()) {
    cases.push_back({program, kind, form::in_place, sample_size::small, tested_scan_paths().front(),
                     offset_set::a_few});
    program = program == tool::unspool ? tool::respool : tool::unspool;
  }
#ifndef _WIN32
  for (fault_kind kind : read_ahead_kinds) {
    cases.push_back({tool::respool, kind, form::two_arguments, sample_size::long_literals,
                     tested_scan_paths().front(), offset_set::a_few});
  }
  cases.push_back({tool::respool, fault_kind::read_fails_once, form::from_a_pipe,
                   sample_size::long_literals, tested_scan_paths().front(), offset_set::a_few});
#endif
  return cases;
}

std::string case_name(const testing::TestParamInfo<fault_case>& case_info) {
  const fault_case& test = case_info.param;
  return program_name(test.program) + "_" + name_of(test.kind) +
         (test.arguments == form::in_place                 ? "_in_place"
          : test.arguments == form::in_place_without_links ? "_in_place_without_links"
          : test.arguments == form::from_a_pipe            ? "_from_a_pipe"
                                                           : "_to_file") +
         (test.size == sample_size::large           ? "_large"
          : test.size == sample_size::long_literals ? "_long_literals"
                                                    : "") +
         (on_own_path(test) ? "" : "_on_" + std::string(name_of_path(test.path)));
}

INSTANTIATE_TEST_SUITE_P(faults, injected_fault, testing::ValuesIn(all_fault_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(each_kind_once, injected_fault, testing::ValuesIn(each_kind_once()),
                         case_name);

// The builds on each path run the path they are named for: their choice of path was replaced.
TEST(scan_paths, every_path_the_processor_runs_has_its_fault_runner) {
  for (scan_path path : tested_scan_paths()) {
    const std::string name(name_of_path(path));
    const std::string runner = build_on_path(path, FAULT_RUNNER, "fault_runner");
    program_run run = run_program(native_path(runner.c_str()), {"path"}, make_scratch_folder());
    EXPECT_EQ(run.status, 0) << name;
    std::erase(run.standard_output, '\r'); // the line ends of a Windows console's text
    EXPECT_EQ(run.standard_output, "unspool " + name + "\nrespool " + name + "\n");
  }
  std::cout << tested_paths_report() << "\n";
}

#ifndef _WIN32
// The calls that finish a run, in the order they came: in place, the new file is flushed to the
// disk and closed before it takes the given name, and the folder is flushed after; with two names
// nothing waits for the disk.
TEST(finished_run, flushes_before_the_rename) {
  struct order_case {
    std::vector<std::string> names;
    std::string calls;
  };
  const order_case cases[] = {
      {{"FOO.ENV"},
       "flush of a file\nclose of a written file\nrename to FOO.ENV\nflush of a folder\n"},
      {{"FOO.ENV", "OUT.ENV"}, "close of a written file\n"},
  };
  const std::string sample = hex_sample();
  for (const order_case& test : cases) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", sample);
    std::vector<std::string> arguments = {name_of(fault_kind::calls_recorded), "0", "unspool"};
    arguments.insert(arguments.end(), test.names.begin(), test.names.end());
    program_run run = run_program(FAULT_RUNNER, arguments, root);
    EXPECT_EQ(run.status, status_converted);
    EXPECT_EQ(run.standard_error, test.calls) << test.names.size() << " names";
  }
}

// Faults at the end of a run, where the new file is flushed, closed and renamed, and signals that
// come as the names change. A run that ends with 255 or by a signal has taken everything back; a
// signal that comes once the new file has its name changes nothing, since the run has converted.
TEST(finished_run, ends_with_a_status_that_tells_the_truth) {
  enum class outcome { untouched, rewritten, destination_incomplete };
  struct finish_case {
    std::string title;
    fault_kind kind; // which says the status the run ends with
    int offset = 0;  // the signal, for the kinds that send one
    bool links_refused = false;
    std::vector<std::string> names;
    std::string reason; // on standard error
    outcome left;
  };
  const std::string io_error = std::strerror(EIO);
  const std::string disk_full = std::strerror(ENOSPC);
  const finish_case cases[] = {
      {.title = "final_rename_fails",
       .kind = fault_kind::rename_fails,
       .names = {"FOO.ENV"},
       .reason = "unspool: FOO.ENV: " + io_error + "\n",
       .left = outcome::untouched},
      {.title = "final_rename_fails_without_links",
       .kind = fault_kind::rename_fails,
       .links_refused = true,
       .names = {"FOO.ENV"},
       .reason = "unspool: FOO.ENV: " + io_error + "\n",
       .left = outcome::untouched},
      {.title = "flush_of_the_new_file_fails",
       .kind = fault_kind::file_flush_fails,
       .names = {"FOO.ENV"},
       .reason = "unspool: FOO.ENV: " + io_error + "\n",
       .left = outcome::untouched},
      {.title = "flush_of_the_new_file_fails_without_links",
       .kind = fault_kind::file_flush_fails,
       .links_refused = true,
       .names = {"FOO.ENV"},
       .reason = "unspool: FOO.ENV: " + io_error + "\n",
       .left = outcome::untouched},
      // The first failure is the one reported, and what follows it changes nothing.
      {.title = "write_then_close_fail_in_place",
       .kind = fault_kind::write_and_close_fail,
       .offset = 40,
       .names = {"FOO.ENV"},
       .reason = "unspool: FOO.ENV: " + disk_full + "\n",
       .left = outcome::untouched},
      {.title = "write_then_close_fail_to_a_second_file",
       .kind = fault_kind::write_and_close_fail,
       .offset = 40,
       .names = {"FOO.ENV", "OUT.ENV"},
       .reason = "unspool: OUT.ENV: " + disk_full + "\n",
       .left = outcome::destination_incomplete},
      {.title = "sigint_as_the_second_name_is_made",
       .kind = fault_kind::signal_at_link,
       .offset = SIGINT,
       .names = {"FOO.ENV"},
       .reason = "",
       .left = outcome::untouched},
      {.title = "sigterm_as_the_second_name_is_made",
       .kind = fault_kind::signal_at_link,
       .offset = SIGTERM,
       .names = {"FOO.ENV"},
       .reason = "",
       .left = outcome::untouched},
      {.title = "sigint_as_the_new_file_takes_the_name",
       .kind = fault_kind::signal_at_rename,
       .offset = SIGINT,
       .names = {"FOO.ENV"},
       .reason = "",
       .left = outcome::rewritten},
      {.title = "sighup_as_the_new_file_takes_the_name",
       .kind = fault_kind::signal_at_rename,
       .offset = SIGHUP,
       .names = {"FOO.ENV"},
       .reason = "",
       .left = outcome::rewritten},
      {.title = "sigint_as_the_new_file_takes_the_name_without_links",
       .kind = fault_kind::signal_at_rename,
       .offset = SIGINT,
       .links_refused = true,
       .names = {"FOO.ENV"},
       .reason = "",
       .left = outcome::rewritten},
  };
  const std::string sample = hex_sample();
  const std::string conversion = reference_conversion(tool::unspool, sample);
  for (const finish_case& test : cases) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", sample);
    const fault_properties& fault = properties_of(test.kind);
    std::vector<std::string> arguments = {name_of(test.kind), std::to_string(test.offset),
                                          "unspool"};
    arguments.insert(arguments.end(), test.names.begin(), test.names.end());
    program_run run = run_program(test.links_refused ? FAULT_RUNNER_WITHOUT_LINKS : FAULT_RUNNER,
                                  arguments, root);
    EXPECT_EQ(run.status, status_after(fault, static_cast<std::size_t>(test.offset))) << test.title;
    EXPECT_EQ(run.standard_output, "") << test.title;
    EXPECT_EQ(run.standard_error, test.reason) << test.title;
    folder_map files = folder_contents(root);
    switch (test.left) {
    case outcome::untouched:
      EXPECT_EQ(files, (folder_map{{"FOO.ENV", sample}})) << test.title;
      break;
    case outcome::rewritten:
      EXPECT_EQ(files, (folder_map{{"FOO.ENV", conversion}, {"FOO.ORG", sample}})) << test.title;
      break;
    case outcome::destination_incomplete:
      EXPECT_EQ(files.size(), 2u) << test.title;
      EXPECT_EQ(files["FOO.ENV"], sample) << test.title;
      EXPECT_TRUE(conversion.starts_with(files["OUT.ENV"]) && files["OUT.ENV"] != conversion)
          << test.title;
      break;
    }
  }
}

// An existing .ORG name stops the run before anything is written, where the original gets a
// hard link and where it is renamed at the end: a kill at the first write never comes.
TEST(existing_saved_name, is_refused_before_anything_is_written) {
  for (const char* runner : {FAULT_RUNNER, FAULT_RUNNER_WITHOUT_LINKS}) {
    fs::path root = make_scratch_folder();
    const folder_map before = {{"FOO.ENV", hex_sample()}, {"FOO.ORG", "older\r\n"}};
    lay_out(root, before);
    program_run run =
        run_program(runner, {name_of(fault_kind::killed), "0", "unspool", "FOO.ENV"}, root);
    EXPECT_EQ(run.status, 1) << runner;
    EXPECT_EQ(run.standard_output, failure(tool::unspool, "cannot-rename", "FOO.ORG")) << runner;
    EXPECT_EQ(folder_contents(root), before) << runner;
  }
}

// Killed at the flush of the new file, before its rename, the run leaves the original under the
// given name; killed at the folder's flush, after it, the whole conversion. Never a part.
TEST(finished_run, killed_at_a_flush_leaves_the_original_or_the_whole_conversion) {
  const std::string sample = large_hex_sample();
  const std::string conversion = reference_conversion(tool::unspool, sample);
  for (std::size_t flush : {0u, 1u}) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", sample);
    program_run run = run_program(
        FAULT_RUNNER,
        {name_of(fault_kind::killed_at_flush), std::to_string(flush), "unspool", "FOO.ENV"}, root);
    EXPECT_EQ(run.status, status_after(properties_of(fault_kind::killed_at_flush), flush));
    folder_map files = folder_contents(root);
    EXPECT_TRUE(files["FOO.ORG"] == sample) << "flush " << flush;
    EXPECT_TRUE(files["FOO.ENV"] == (flush == 0 ? sample : conversion)) << "flush " << flush;
    files.erase("FOO.ENV");
    files.erase("FOO.ORG");
    // Before the rename the new file is whole under its temporary name.
    ASSERT_EQ(files.size(), flush == 0 ? 1u : 0u) << "flush " << flush;
    if (flush == 0) {
      EXPECT_TRUE(files.begin()->first.starts_with(".spool-"));
      EXPECT_TRUE(files.begin()->second == conversion);
    }
  }
}
#endif

} // namespace

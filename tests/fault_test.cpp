// A read, a write or the close of the destination fails, at every byte offset of a sample: the
// run ends with 255 and prints nothing, the source stays whole (in place: under its .ORG name),
// and what the destination holds is a beginning of the right conversion.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Under Wine a process takes long to start: every seventh offset, the first and the last.
constexpr std::size_t offset_step = 7;
#else
constexpr std::size_t offset_step = 1;
#endif

std::string hex_sample() {
  std::string sample;
  for (int line = 0; line < 12; ++line) {
    sample += line % 3 == 0 ? "NAME" + std::to_string(line) + "=PELK \x83\x5c\r\n"
                            : "&H" + std::to_string(line * 7) + "F,&h3c,&HA" +
                                  std::to_string(line) + " ; setting\r\n";
  }
  return sample;
}

std::string sample_for(tool program) {
  std::string hex = hex_sample();
  return program == tool::unspool ? hex : reference_conversion(tool::unspool, hex);
}

enum class form { two_arguments, in_place };

struct fault_case {
  tool program;
  std::string kind;
  form arguments;
};

void PrintTo(const fault_case& test, std::ostream* stream) {
  *stream << (test.program == tool::unspool ? "unspool " : "respool ") << test.kind
          << (test.arguments == form::in_place ? " in place" : " to a second file");
}

class injected_fault : public testing::TestWithParam<fault_case> {};

TEST_P(injected_fault, ends_with_255_and_loses_nothing) {
  const fault_case& test = GetParam();
  const std::string sample = sample_for(test.program);
  const std::string conversion = reference_conversion(test.program, sample);
  const bool in_place = test.arguments == form::in_place;
  // A read fails at each offset up to the end of the input, a write at each byte of the
  // conversion; the close fails after the conversion of every beginning of the sample.
  const std::size_t offsets = test.kind == "read"    ? sample.size() + 1
                              : test.kind == "write" ? conversion.size()
                                                     : sample.size() + 1;
  std::size_t injected = 0;
  for (std::size_t offset = 0; offset < offsets;
       offset = offset + 1 == offsets ? offsets : std::min(offset + offset_step, offsets - 1)) {
    ++injected;
    const std::string input = test.kind == "close" ? sample.substr(0, offset) : sample;
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", input);
    std::vector<std::string> arguments = {test.kind, std::to_string(offset),
                                          test.program == tool::unspool ? "unspool" : "respool",
                                          "FOO.ENV"};
    if (!in_place) {
      arguments.push_back("OUT.ENV");
    }
    program_run run = run_program(native_path(FAULT_RUNNER), arguments, root);
    ASSERT_EQ(run.status, 255) << "offset " << offset;
    ASSERT_EQ(run.standard_output, "") << "offset " << offset;
    ASSERT_EQ(run.standard_error, "") << "offset " << offset;

    folder_map files = folder_contents(root);
    const std::string saved_name = in_place ? "FOO.ORG" : "FOO.ENV";
    const std::string written_name = in_place ? "FOO.ENV" : "OUT.ENV";
    ASSERT_EQ(files.size(), 2u) << "offset " << offset;
    ASSERT_TRUE(files[saved_name] == input) << "offset " << offset;
    const std::string& written = files[written_name];
    ASSERT_TRUE(reference_conversion(test.program, input).starts_with(written))
        << "offset " << offset;
  }
  std::cout << "faults injected: " << injected << ", all held\n";
}

std::vector<fault_case> all_fault_cases() {
  std::vector<fault_case> cases;
  for (tool program : {tool::unspool, tool::respool}) {
    for (const char* kind : {"read", "write", "close"}) {
      for (form arguments : {form::two_arguments, form::in_place}) {
        cases.push_back({program, kind, arguments});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(faults, injected_fault, testing::ValuesIn(all_fault_cases()),
                         [](const testing::TestParamInfo<fault_case>& info) {
                           const fault_case& test = info.param;
                           return std::string(test.program == tool::unspool ? "unspool_"
                                                                            : "respool_") +
                                  test.kind +
                                  (test.arguments == form::in_place ? "_in_place" : "_to_file");
                         });

} // namespace

#include "cli_case.h"

namespace fs = std::filesystem;

void PrintTo(const cli_case& test, std::ostream* stream) {
  *stream << test.title;
}

std::string case_title(const testing::TestParamInfo<cli_case>& info) {
  return info.param.title;
}

void check(const cli_case& test, const std::string& program) {
  fs::path root = make_scratch_folder();
  lay_out(root, test.before);
  if (test.prepare) {
    test.prepare(root);
  }
  program_run run = run_program(program, test.arguments, root / test.working_folder);
  EXPECT_EQ(run.status, test.status);
  EXPECT_EQ(run.standard_output, test.expected_output);
  EXPECT_EQ(run.standard_error, test.expected_error);
  EXPECT_EQ(folder_contents(root), test.after);
}

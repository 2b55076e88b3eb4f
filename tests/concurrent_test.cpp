// Eight in-place runs of one file, started at the same moment: one converts it, and every other
// finds the .ORG name taken and changes nothing; so too on a file system without links, where a
// run that comes between the two renames of the one that converts finds no source.
#include "harness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void expect_one_conversion(const std::string& program, int repetitions, bool has_links) {
  constexpr int runs_at_once = 8;
  std::string original;
  for (int line = 0; line < 2000; ++line) {
    original += line % 2 ? "&H0F,&H" + std::to_string(line) + "\r\n" : "KEY=VALUE\r\n";
  }
  const std::string conversion = reference_conversion(tool::unspool, original);
  const std::string rename_failure = failure(tool::unspool, "cannot-rename", "FOO.ORG");
  const std::string no_source = failure(tool::unspool, "no-source");

  for (int repetition = 0; repetition < repetitions; ++repetition) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    start_gate gate = make_gate();
    std::vector<started_program> started;
    for (int run = 0; run < runs_at_once; ++run) {
      started.push_back(start_program(program, {"FOO.ENV"}, root, &gate));
    }
    open_gate(gate);
    int converted = 0;
    for (const started_program& started_run : started) {
      program_run run = finish_program(started_run);
      if (run.status == 0) {
        ++converted;
        EXPECT_EQ(run.standard_output, "");
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.standard_output == rename_failure ||
                    (!has_links && run.standard_output == no_source))
            << run.standard_output;
      }
    }
    ASSERT_EQ(converted, 1) << "repetition " << repetition;
    folder_map files = folder_contents(root);
    ASSERT_EQ(files.size(), 2u) << "repetition " << repetition;
    ASSERT_TRUE(files["FOO.ORG"] == original) << "repetition " << repetition;
    ASSERT_TRUE(files["FOO.ENV"] == conversion) << "repetition " << repetition;
  }
  std::cout << "concurrent runs: " << repetitions * runs_at_once << " in " << repetitions
            << " groups, all held\n";
}

TEST(concurrent_runs, exactly_one_converts) {
  expect_one_conversion(UNSPOOL_PROGRAM, 150, true);
}

// Without links, where the file system swaps two names in one step.
TEST(concurrent_runs, swapping_names_exactly_one_converts) {
  expect_one_conversion(UNSPOOL_WITHOUT_LINKS, 100, false);
}

TEST(concurrent_runs, without_links_exactly_one_converts) {
  expect_one_conversion(UNSPOOL_ON_FAT, 100, false);
}

} // namespace

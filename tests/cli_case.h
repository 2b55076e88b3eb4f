// A command-line case: a folder laid out, one command line run in it, and the exit status,
// standard output and standard error compared byte for byte, and every file left behind.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

struct cli_case {
  std::string title;
  tool program;
  folder_map before;
  std::vector<std::string> arguments;
  std::string expected_output;
  int status;
  folder_map after;
  // What a folder map cannot say: links, permissions.
  void (*prepare)(const std::filesystem::path& folder) = nullptr;
  // Where the command runs, relative to the case's folder.
  std::string working_folder = "";
  // Why a run that ends with 255 failed.
  std::string expected_error = "";
};

void PrintTo(const cli_case& test, std::ostream* stream);

// The case's title, as the name of its test.
std::string case_title(const testing::TestParamInfo<cli_case>& info);

// Runs the case with `program`, which may be another build of the case's program.
void check(const cli_case& test, const std::string& program);

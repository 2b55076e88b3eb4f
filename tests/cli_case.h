// A command-line case: a folder laid out, one command line run in it, and the exit status,
// standard output and standard error compared byte for byte, and every file left behind.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using folder = std::map<std::string, std::string>;

struct cli_case {
  std::string title;
  tool program;
  folder before;
  std::vector<std::string> arguments;
  std::string expected_output;
  int status;
  folder after;
  // What a folder map cannot say: links, permissions.
  void (*prepare)(const std::filesystem::path& folder) = nullptr;
  // Where the command runs, relative to the case's folder.
  std::string working_folder = "";
  // Why a run that ends with 255 failed.
  std::string expected_error = "";
};

// A line of hexadecimal literals and its conversion.
inline const std::string hex_line = "&H0F,&h3c\r\n";
inline const std::string binary_line = "&b00001111,&b00111100\r\n";

void PrintTo(const cli_case& test, std::ostream* stream);

// The case's title, as the name of its test.
std::string case_title(const testing::TestParamInfo<cli_case>& info);

// Runs the case with `program`, which may be another build of the case's program.
void check(const cli_case& test, const std::string& program);

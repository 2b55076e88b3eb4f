// Runs the real programs in scratch folders and reads back what they leave there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct program_run {
  int status;
  std::string standard_output;
  std::string standard_error;
};

// A new empty folder, removed again when the test process ends.
std::filesystem::path make_scratch_folder();

// Runs `program` with `arguments` in `folder`, standard input empty.
program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Every file under `folder` by its path relative to it, with its bytes; a folder appears as its
// path followed by "/", with no bytes.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder);

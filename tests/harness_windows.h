// Running programs on Windows, beyond what every system offers.
#pragma once

#include "harness.h"

#include <filesystem>
#include <string>

// Starts `program` in `folder` with `command_line` as the system hands it on, standard input
// empty: UTF-16 as given, which need not be valid (half of a surrogate pair), its first word
// the program's name.
started_program start_with_command_line(const std::string& program, std::wstring command_line,
                                        const std::filesystem::path& folder);

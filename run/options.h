// The two options a command line may hold in place of names, each only as its one argument, as
// other Unix tools have them.
#pragma once

#include "run/frame.h"

#include <string_view>

// Answers an argument that is an option: --help prints the usage text, --version the program's
// name and version, and either ends the program with status_converted. Any other argument is a
// name, and the call returns.
void answer_if_option(const tool_profile& profile, std::string_view argument);

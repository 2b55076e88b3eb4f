// The paths of the line scanner that this processor runs, as the processor itself reports them,
// for the tests that choose a path: a processor check in the programs that refused a path the
// processor runs would otherwise drop that path from every test unseen.
#pragma once

#include "run/frame.h"

#include <string_view>
#include <vector>

// Each path this build has and the processor runs (cpuid, xgetbv), the byte scanner first.
std::vector<scan_path> scan_paths_of_processor();

// The path's name, as the test builds' folders and the tests' output give it.
std::string_view name_of_path(scan_path path);

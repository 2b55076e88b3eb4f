// The path the programs' line scanner runs on: the fastest that the processor runs. It is a unit
// of its own so that a test build can link a fixed choice in its place
// (tests/support/fixed_scan_path.cpp) and run the programs on a path they would not choose here.
#include "scanner/scanner.h"

scan_path chosen_scan_path(const tool_profile& profile) {
  return fastest_scan_path(profile);
}

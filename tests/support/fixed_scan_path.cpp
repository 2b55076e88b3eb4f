// The programs' choice of their scanner's path replaced, at link time, by a fixed one:
// FIXED_SCAN_PATH, which the test build defines as a scan_path's name. Linked before the frame's
// library, this unit keeps path_choice.cpp out of the program, so that a build runs the path
// on any processor that has it, whichever the programs would choose there. The tests start such a
// build only where the processor has its path (processor_paths.h).
#include "scanner/scanner.h"

scan_path chosen_scan_path(const tool_profile&) {
  return scan_path::FIXED_SCAN_PATH;
}

// Runs a program and writes its peak resident memory in KiB, as wait4 reports it, to a file:
//   measured_run REPORT PROGRAM ARGUMENTS...
// and ends as the program did (a signal as 128 + its number). A child forked from a large test
// process would count that process's pages from before its exec; forked from this small one, it
// counts its own.
#include "child_run.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    return 127;
  }
  finished_child child = run_child(argv + 2);
  if (!child.ran) {
    return 127;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld\n", child.peak_kib) < 0 ||
      std::fclose(report) != 0) {
    return 127;
  }
  return WIFEXITED(child.wait_status) ? WEXITSTATUS(child.wait_status)
                                      : 128 + WTERMSIG(child.wait_status);
}

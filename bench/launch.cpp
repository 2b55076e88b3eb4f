// Runs a command several times and prints, for each run, its wall time in seconds and its peak
// resident set in KiB, as wait4 reports them for the child:
//   launch RUNS INPUT OUTPUT FRESH PROGRAM ARGUMENTS...
// INPUT and OUTPUT ("-" for none) become standard input and output. FRESH names the file the
// run writes, removed before each run so that every run writes a new file. A small launcher keeps
// the child's count of pages from before its exec small.
#include "child_run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace {

double now() {
  timespec moment{};
  clock_gettime(CLOCK_MONOTONIC, &moment);
  return static_cast<double>(moment.tv_sec) + static_cast<double>(moment.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: launch RUNS INPUT OUTPUT FRESH PROGRAM ARGUMENTS...\n", stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  const char* input = std::string_view(argv[2]) == "-" ? "/dev/null" : argv[2];
  const char* output = std::string_view(argv[3]) == "-" ? "/dev/null" : argv[3];
  for (int run = 0; run < runs; ++run) {
    // A file that is not there yet is what the run should find.
    unlink(argv[4]);
    double start = now();
    finished_child child = run_child(argv + 5, input, output);
    if (!child.ran) {
      return 1;
    }
    double seconds = now() - start;
    if (!WIFEXITED(child.wait_status) || WEXITSTATUS(child.wait_status) != 0) {
      std::fprintf(stderr, "%s ended with status %d\n", argv[5], child.wait_status);
      return 1;
    }
    std::printf("%.6f %ld\n", seconds, child.peak_kib);
  }
  return 0;
}

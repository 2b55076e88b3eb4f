// Runs a command several times and prints, for each run, its wall time in seconds and its peak
// resident set in KiB, as wait4 reports them for the child:
//   launch RUNS INPUT OUTPUT FRESH PROGRAM ARGUMENTS...
// INPUT and OUTPUT ("-" for none) become standard input and output. FRESH names the file the
// run writes, removed before each run so that every run writes a new file. A small launcher keeps
// the child's count of pages from before its exec small.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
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
  std::string_view input = argv[2];
  std::string_view output = argv[3];
  for (int run = 0; run < runs; ++run) {
    // A file that is not there yet is what the run should find.
    unlink(argv[4]);
    double start = now();
    pid_t child = fork();
    if (child == 0) {
      int in = input == "-" ? open("/dev/null", O_RDONLY) : open(argv[2], O_RDONLY);
      int out = output == "-" ? open("/dev/null", O_WRONLY)
                              : open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
        _exit(127);
      }
      execvp(argv[5], argv + 5);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
      return 1;
    }
    double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s ended with status %d\n", argv[5], status);
      return 1;
    }
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  }
  return 0;
}

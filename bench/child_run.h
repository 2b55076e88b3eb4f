// Runs a program as a child of a small launcher and waits for it, with the peak resident memory
// that wait4 reports for it. Forked from a small process, the child's count of pages from before
// its exec is small too.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct finished_child {
  bool ran;        // false when the child could not be started or waited for
  int wait_status; // as waitpid gives it
  long peak_kib;
};

// Runs `arguments` (the program first, a null pointer last), found on the PATH where it names no
// folder. `input` and `output`, where given, become its standard input and output, the output
// created anew; a child that cannot set them up or start ends with 127.
inline finished_child run_child(char* const* arguments, const char* input = nullptr,
                                const char* output = nullptr) {
  pid_t child = fork();
  if (child == 0) {
    int in = input ? open(input, O_RDONLY) : 0;
    int out = output ? open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644) : 1;
    if (in < 0 || out < 0 || (input && dup2(in, 0) < 0) || (output && dup2(out, 1) < 0)) {
      _exit(127);
    }
    execvp(arguments[0], arguments);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    return {false, 0, 0};
  }
  return {true, status, usage.ru_maxrss};
}

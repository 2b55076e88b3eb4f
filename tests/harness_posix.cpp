// Running programs on POSIX systems.
#include "harness.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string native_path(const char* path) {
  return path;
}

start_gate make_gate() {
  int ends[2] = {-1, -1};
  if (pipe(ends) != 0) {
    std::abort();
  }
  return {ends[0], ends[1]};
}

void open_gate(start_gate& gate) {
  close(gate.write_end);
  close(gate.read_end);
  gate = {-1, -1};
}

namespace {

// In a child about to run a program: the program starts with every signal's default action and
// none blocked, whatever this process was started with: a shell ignores SIGINT and SIGQUIT in a
// background job, and nohup SIGHUP. A test that wants otherwise sets it in its wrapper. The calls
// refused are for the signals that cannot be changed (SIGKILL, SIGSTOP, the C library's own),
// which are at their defaults anyway; the mask cannot be refused.
void start_with_default_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The words that run a program of this build: the emulator's, in a build for another processor,
// then the program. Such a build measures no memory, since the emulator's would be counted.
std::vector<std::string> words_running(const std::string& program) {
#ifdef PROGRAM_EMULATOR
  std::vector<std::string> words;
  std::string_view emulator = PROGRAM_EMULATOR;
  for (std::size_t start = 0; start < emulator.size();) {
    std::size_t end = std::min(emulator.find(' ', start), emulator.size());
    words.emplace_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(program);
  return words;
#else
  return {program};
#endif
}

started_program start(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& folder, const start_gate* gate, bool measured,
                      const start_options& options = {}) {
  // A program run as another user writes its report of memory here.
  fs::path output_folder =
      options.user >= 0 ? make_scratch_folder_for_others() : make_scratch_folder();
  if (output_folder.empty()) {
    return {-1, {}};
  }
  std::string output_path = (output_folder / "stdout").string();
  std::string error_path = (output_folder / "stderr").string();
  std::string report_path = (output_folder / "memory").string();
  std::string launcher = MEASURED_RUN;
  std::vector<char*> argv;
  for (const std::string& word : options.wrapper) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  if (measured && memory_is_measured) {
    argv.push_back(launcher.data());
    argv.push_back(report_path.data());
  }
  const std::vector<std::string> running = words_running(program);
  for (const std::string& word : running) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  if (options.user >= 0 && chown(output_folder.c_str(), static_cast<uid_t>(options.user),
                                 static_cast<gid_t>(options.groups.at(0))) != 0) {
    std::abort();
  }
  int closed_pipe[2] = {-1, -1};
  if (options.output_closed && pipe(closed_pipe) != 0) {
    std::abort();
  }
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = options.output_closed
                     ? closed_pipe[1]
                     : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(error, 2) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    if (options.output_closed) {
      close(closed_pipe[0]);
    }
    if (options.umask >= 0) {
      umask(static_cast<mode_t>(options.umask));
    }
    if (options.user >= 0 &&
        (groups.empty() || setgroups(groups.size(), groups.data()) != 0 || setgid(groups[0]) != 0 ||
         setuid(static_cast<uid_t>(options.user)) != 0)) {
      _exit(127);
    }
    start_with_default_signals();
    if (gate != nullptr) {
      close(gate->write_end);
      char byte;
      while (read(gate->read_end, &byte, 1) > 0) {
      }
      close(gate->read_end);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (options.output_closed) {
    close(closed_pipe[0]);
    close(closed_pipe[1]);
  }
  return {child, output_folder};
}

} // namespace

started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const fs::path& folder, const start_gate* gate) {
  return start(program, arguments, folder, gate, false);
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const fs::path& folder) {
  return run_program(program, arguments, folder, start_options{});
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const fs::path& folder, const start_options& options) {
  started_program started = start(program, arguments, folder, nullptr, true, options);
  program_run run = finish_program(started);
  std::string report = read_file(started.output_folder / "memory");
  run.peak_memory_kib = report.empty() ? 0 : std::stoul(report);
  return run;
}

program_run finish_program(const started_program& started) {
  int wait_status = 0;
  auto child = static_cast<pid_t>(started.process);
  if (child < 0 || waitpid(child, &wait_status, 0) != child) {
    return {-1, "", "could not run the program"};
  }
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return {status, read_file(started.output_folder / "stdout"),
          read_file(started.output_folder / "stderr")};
}

program_run run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const fs::path& folder, const std::string& locale) {
  int terminal = -1;
  int screen = -1;
  termios raw{};
  cfmakeraw(&raw); // no CR put before the program's LFs: the bytes arrive as written
  if (openpty(&screen, &terminal, nullptr, &raw, nullptr) != 0) {
    return {-1, "", "could not open a pseudo-terminal"};
  }
  const std::vector<std::string> running = words_running(program);
  std::vector<char*> argv;
  for (const std::string& word : running) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::string language = "LANG=" + locale;
  char* environment[] = {language.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    close(screen);
    start_with_default_signals();
    execve(argv[0], argv.data(), environment);
    _exit(127);
  }
  close(terminal);
  // The screen reads until the program's end closes the terminal (an error, on Linux).
  std::string shown;
  char buffer[4096];
  for (ssize_t count; (count = read(screen, buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(count));
  }
  close(screen);
  int wait_status = 0;
  if (child < 0 || waitpid(child, &wait_status, 0) != child) {
    return {-1, "", "could not run the program"};
  }
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return {status, shown, ""};
}

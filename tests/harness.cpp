#include "harness.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every scratch folder of this process lives under one root, removed at exit.
const fs::path& scratch_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "spool-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_root(), ignored);
    });
    return fs::path(pattern);
  }();
  return root;
}

} // namespace

fs::path make_scratch_folder() {
  static int count = 0;
  fs::path folder = scratch_root() / ("case" + std::to_string(++count));
  fs::create_directories(folder);
  return folder;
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

started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const fs::path& folder, const start_gate* gate) {
  fs::path output_folder = make_scratch_folder();
  std::string output_path = (output_folder / "stdout").string();
  std::string error_path = (output_folder / "stderr").string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(error, 2) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    if (gate != nullptr) {
      close(gate->write_end);
      char byte;
      while (read(gate->read_end, &byte, 1) > 0) {
      }
      close(gate->read_end);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return {child, output_folder};
}

program_run finish_program(const started_program& started) {
  int wait_status = 0;
  if (started.process < 0 || waitpid(started.process, &wait_status, 0) != started.process) {
    return {-1, "", "could not run the program"};
  }
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return {status, read_file(started.output_folder / "stdout"),
          read_file(started.output_folder / "stderr")};
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const fs::path& folder) {
  return finish_program(start_program(program, arguments, folder));
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.is_directory()) {
      contents[name + "/"] = "";
    } else {
      contents[name] = read_file(entry.path());
    }
  }
  return contents;
}

std::string program_of(tool program) {
  return program == tool::unspool ? UNSPOOL_PROGRAM : RESPOOL_PROGRAM;
}

std::string usage(tool program) {
  return read_file(fs::path(GOLDEN_DIR) /
                   (program == tool::unspool ? "unspool-usage.out" : "respool-usage.out"));
}

std::string failure(tool program, const std::string& message, const std::string& path) {
  std::string text = read_file(fs::path(GOLDEN_DIR) / (message + ".msg"));
  if (std::size_t slot = text.find("%s"); slot != std::string::npos) {
    text.replace(slot, 2, path);
  }
  std::string head = program == tool::unspool ? "\r\n" : "\r\r\n\r\n";
  return usage(program) + head + text + "\r\r\n";
}

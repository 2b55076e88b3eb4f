#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

// Every scratch folder of this process lives under one root, removed at exit.
const fs::path& scratch_root() {
  static const fs::path root = [] {
    std::random_device random;
    fs::path folder;
    do {
      folder = fs::temp_directory_path() / ("spool-test-" + std::to_string(random()));
    } while (!fs::create_directory(folder));
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_root(), ignored);
    });
    return folder;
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
  return native_path(program == tool::unspool ? UNSPOOL_PROGRAM : RESPOOL_PROGRAM);
}

std::string usage(tool program) {
  return read_file(fs::path(native_path(GOLDEN_DIR)) /
                   (program == tool::unspool ? "unspool-usage.out" : "respool-usage.out"));
}

std::string failure(tool program, const std::string& message, const std::string& path) {
  std::string text = read_file(fs::path(native_path(GOLDEN_DIR)) / (message + ".msg"));
  if (std::size_t slot = text.find("%s"); slot != std::string::npos) {
    text.replace(slot, 2, path);
  }
  std::string head = program == tool::unspool ? "\r\n" : "\r\r\n\r\n";
  return usage(program) + head + text + "\r\r\n";
}

#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

// The scratch folders of this process: one root, made when the first folder is asked for, and
// the folders of the test that is running.
struct scratch_space {
  fs::path root;
  int folders_made = 0;
  bool kept_any = false;
};

scratch_space& scratch() {
  static scratch_space space;
  return space;
}

// A test may leave files it cannot remove as it made them (a folder without write permission):
// everything is made writable for its owner before it goes.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  for (auto entry = fs::recursive_directory_iterator(path, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

// After each test its folders go, unless it failed; after the last test the root goes, unless it
// holds the folders of a failed test.
class scratch_cleanup : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    scratch_space& space = scratch();
    if (space.root.empty()) {
      return;
    }
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(space.root, ignored)) {
      if (entry.path().filename().string().starts_with("kept-")) {
        continue;
      }
      if (test.result() != nullptr && test.result()->Failed()) {
        fs::path kept = space.root / ("kept-" + entry.path().filename().string());
        fs::rename(entry.path(), kept, ignored);
        std::cout << "the failed test's files are kept in " << kept.string() << "\n";
        space.kept_any = true;
      } else {
        remove_tree(entry.path());
      }
    }
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    scratch_space& space = scratch();
    if (!space.root.empty() && !space.kept_any) {
      remove_tree(space.root);
    }
  }
};

[[maybe_unused]] const bool cleanup_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new scratch_cleanup);
  return true;
}();

} // namespace

fs::path make_scratch_folder() {
  scratch_space& space = scratch();
  if (space.root.empty()) {
    std::random_device random;
    do {
      space.root = fs::temp_directory_path() / ("spool-test-" + std::to_string(random()));
    } while (!fs::create_directory(space.root));
  }
  fs::path folder = space.root / ("case" + std::to_string(++space.folders_made));
  fs::create_directories(folder);
  return folder;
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
    } else if (!entry.is_regular_file()) {
      contents[name] = "(special file)"; // a FIFO or a socket: reading it would wait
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

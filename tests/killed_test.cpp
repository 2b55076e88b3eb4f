// An in-place rewrite killed at any moment leaves the given name to the original or to the whole
// conversion, never to a part. What a kill leaves besides, nothing can undo: the .ORG name of
// the original and the new file's beginning under its temporary name. Where the file gets no
// hard link (FAT), the original keeps its name alone until the conversion is complete.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

void expect_original_whole_after_kills(const std::string& program, bool has_links) {
  std::string original;
  while (original.size() < 48 * 1024 * 1024) {
    original += "&H0F,&H3C,&Ha5,&H7f\r\nNAME=PELK\r\n";
  }
  // Kill points spread over the first half of a run, as long as one takes on this machine.
  fs::path timing_root = make_scratch_folder();
  write_file(timing_root / "FOO.ENV", original);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(program, {"FOO.ENV"}, timing_root).status, 0);
  auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  constexpr int kills = 12;
  std::mt19937 generator(7);
  std::uniform_int_distribution<long> moment(0, run_time.count() / 2);
  const std::string conversion = reference_conversion(tool::unspool, original);
  int while_writing = 0;
  for (int kill = 0; kill < kills; ++kill) {
    // The first kills come within the program's start, before it has saved anything. A run that
    // ended before its kill (the machine was quicker than when it was timed) is run again,
    // killed sooner.
    long delay = kill < 3 ? kill * 300 : moment(generator);
    fs::path root;
    int status = 0;
    for (int attempt = 0; attempt < 6 && status != 128 + SIGKILL; ++attempt, delay /= 2) {
      root = make_scratch_folder();
      write_file(root / "FOO.ENV", original);
      started_program started = start_program(program, {"FOO.ENV"}, root);
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(static_cast<pid_t>(started.process), SIGKILL);
      status = finish_program(started).status;
    }
    EXPECT_EQ(status, 128 + SIGKILL) << "kill " << kill;

    folder_map files = folder_contents(root);
    // Where the system cannot rename without replacing, the .ORG name is reserved as an empty
    // file just before the original is renamed onto it, and a kill between the two leaves it.
    if (!has_links && files.contains("FOO.ORG") && files["FOO.ORG"].empty()) {
      EXPECT_EQ(files["FOO.ENV"], original) << "kill " << kill;
      files.erase("FOO.ORG");
    }
    // Where names cannot be swapped either, the given name is missing between the original's
    // rename and the new file's: a kill there leaves the original under .ORG and the whole
    // conversion under its temporary name.
    if (!has_links && !files.contains("FOO.ENV")) {
      EXPECT_EQ(files["FOO.ORG"], original) << "kill " << kill;
      files.erase("FOO.ORG");
      ASSERT_EQ(files.size(), 1u) << "kill " << kill;
      EXPECT_TRUE(files.begin()->first.starts_with(".spool-") &&
                  files.begin()->second == conversion)
          << "kill " << kill;
      continue;
    }
    const bool saved = files.contains("FOO.ORG");
    EXPECT_TRUE(files["FOO.ENV"] == original || files["FOO.ENV"] == conversion) << "kill " << kill;
    EXPECT_TRUE(!saved || files["FOO.ORG"] == original) << "kill " << kill;
    // Without a hard link the .ORG name comes only as the conversion takes the given one.
    EXPECT_TRUE(has_links || !saved || files["FOO.ENV"] == conversion) << "kill " << kill;
    files.erase("FOO.ENV");
    files.erase("FOO.ORG");
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(name.starts_with(".spool-") && conversion.starts_with(bytes))
          << "kill " << kill << " left " << name;
    }
    while_writing += !files.empty();
  }
  // Kills that all came before the new file was made would leave the rewrite itself untried.
  EXPECT_GT(while_writing, 0) << "no kill came while the new file was written";
  std::cout << "killed runs: " << kills << ", " << while_writing
            << " of them while the new file was written, all held\n";
}

TEST(killed_run, leaves_the_original_whole) {
  expect_original_whole_after_kills(UNSPOOL_PROGRAM, true);
}

TEST(killed_run, without_links_leaves_the_original_under_its_name) {
  expect_original_whole_after_kills(UNSPOOL_ON_FAT, false);
}

} // namespace

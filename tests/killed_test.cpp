// An in-place rewrite killed at any moment leaves the given name to the original or to the whole
// conversion, never to a part. What a kill leaves besides, nothing can take back: the .ORG name of
// the original and the new file's beginning under its temporary name.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(killed_run, leaves_the_original_whole) {
  std::string original;
  while (original.size() < 48 * 1024 * 1024) {
    original += "&H0F,&H3C,&Ha5,&H7f\r\nNAME=PELK\r\n";
  }
  // Kill points spread over the first half of a run, as long as one takes on this machine.
  fs::path timing_root = make_scratch_folder();
  write_file(timing_root / "FOO.ENV", original);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_program(UNSPOOL_PROGRAM, {"FOO.ENV"}, timing_root).status, 0);
  auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  constexpr int kills = 12;
  std::mt19937 generator(7);
  std::uniform_int_distribution<long> moment(0, run_time.count() / 2);
  const std::string conversion = reference_conversion(tool::unspool, original);
  int saved = 0;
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
      started_program program = start_program(UNSPOOL_PROGRAM, {"FOO.ENV"}, root);
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(static_cast<pid_t>(program.process), SIGKILL);
      status = finish_program(program).status;
    }
    EXPECT_EQ(status, 128 + SIGKILL) << "kill " << kill;

    folder_map files = folder_contents(root);
    bool was_saved = files.contains("FOO.ORG");
    saved += was_saved;
    EXPECT_TRUE(files["FOO.ENV"] == original || files["FOO.ENV"] == conversion) << "kill " << kill;
    EXPECT_TRUE(!was_saved || files["FOO.ORG"] == original) << "kill " << kill;
    files.erase("FOO.ENV");
    files.erase("FOO.ORG");
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(name.starts_with(".spool-") && conversion.starts_with(bytes))
          << "kill " << kill << " left " << name;
    }
  }
  // Kills that all came before the .ORG name was taken would leave the rewrite itself untried.
  EXPECT_GT(saved, 0) << "no kill came after the .ORG name was taken";
  std::cout << "killed runs: " << kills << ", " << saved
            << " of them after the .ORG name was taken, all held\n";
}

} // namespace

// A disk that fills up during an in-place rewrite: the run ends with 255 and says why, the original
// is under its name again, and the folder is as it was. A full disk as the second file, /dev/full,
// is a command-line case of both programs (cli_test.cpp).
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

// On a system without links the original is renamed rather than given a hard link: the run
// renames it back.
TEST(disk_full, small_file_system_filled_in_place) {
  struct full_disk_case {
    const char* system;
    std::string program;
  };
  const full_disk_case cases[] = {
      {"with links", UNSPOOL_PROGRAM},
      {"without links or a rename that refuses to replace", UNSPOOL_ON_FAT},
  };
  for (const full_disk_case& test : cases) {
    fs::path root = make_scratch_folder();
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                   << "); it takes a privileged user";
    }
    // Unmounted however the test ends, so that its folder can go.
    std::unique_ptr<const fs::path, void (*)(const fs::path*)> mounted(
        &root, [](const fs::path* point) { umount(point->c_str()); });
    std::string original;
    while (original.size() < 400 * 1024) {
      original += "&H0F,&H3C,&Ha5\r\n";
    }
    write_file(root / "FOO.ENV", original);
    program_run run = run_program(test.program, {"FOO.ENV"}, root);
    EXPECT_EQ(run.status, 255) << test.system;
    EXPECT_EQ(run.standard_output, "") << test.system;
    EXPECT_EQ(run.standard_error, "unspool: FOO.ENV: No space left on device\n") << test.system;
    folder_map files = folder_contents(root);
    EXPECT_EQ(files.size(), 1u) << test.system;
    EXPECT_TRUE(files["FOO.ENV"] == original) << test.system;
  }
}

} // namespace

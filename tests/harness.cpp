#include "harness.h"

#include "processor_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#ifndef _WIN32
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The scratch folders of this process: one root, made when the first folder is asked for, and
// the folders of the test that is running.
struct scratch_space {
  fs::path root;
  fs::path root_for_others; // made only when a test asks for a folder other users reach
  int folders_made = 0;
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

// After each test its folders go, whether it passed or failed: a failure's messages say what a
// folder held. After the last test the roots go.
class scratch_cleanup : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    scratch_space& space = scratch();
    for (const fs::path& root : {space.root, space.root_for_others}) {
      std::error_code ignored;
      for (const fs::directory_entry& entry : fs::directory_iterator(root, ignored)) {
        remove_tree(entry.path());
      }
    }
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    scratch_space& space = scratch();
    for (const fs::path& root : {space.root, space.root_for_others}) {
      if (!root.empty()) {
        remove_tree(root);
      }
    }
  }
};

[[maybe_unused]] const bool cleanup_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new scratch_cleanup);
  return true;
}();

} // namespace

namespace {

#ifndef _WIN32
// A test program ended by a signal (Ctrl-C, kill, a test driver that gives up on it) never gets
// to the end of its tests, where the roots go: the handler removes them first, with programs a
// signal handler may start, then ends the program by the signal. The roots' paths are kept where
// the handler can read them without allocating.
constexpr std::size_t root_path_capacity = 4096;
constexpr int signals_that_end_a_test_run[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

struct roots_at_termination {
  char paths[2][root_path_capacity];
  volatile std::sig_atomic_t count;
  pid_t owner; // a test's child that has not run its program yet has the handler too
};

roots_at_termination& roots_to_remove() {
  static roots_at_termination roots{};
  return roots;
}

void run_and_wait(const char* program, const char* const* words) {
  pid_t child = fork();
  if (child == 0) {
    execv(program, const_cast<char* const*>(words));
    _exit(127);
  }
  // Nothing is left to report a failure to: the program is ending by its signal.
  while (child > 0 && waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void remove_roots_and_end(int signal_number) {
  roots_at_termination& roots = roots_to_remove();
  if (getpid() == roots.owner) {
    for (int root = 0; root < roots.count; ++root) {
      // A test may leave folders without write permission, as remove_tree knows.
      const char* const make_writable[] = {"chmod",           "-R",   "u+rwx", "--",
                                           roots.paths[root], nullptr};
      run_and_wait("/bin/chmod", make_writable);
      const char* const remove[] = {"rm", "-rf", "--", roots.paths[root], nullptr};
      run_and_wait("/bin/rm", remove);
    }
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void remove_at_termination(const fs::path& root) {
  roots_at_termination& roots = roots_to_remove();
  const std::string& path = root.native();
  if (path.size() >= root_path_capacity ||
      roots.count == static_cast<std::sig_atomic_t>(std::size(roots.paths))) {
    return; // left to the end of the tests alone
  }
  std::memcpy(roots.paths[roots.count], path.c_str(), path.size() + 1);
  roots.owner = getpid();
  roots.count = roots.count + 1;
  struct sigaction action {};
  action.sa_handler = remove_roots_and_end;
  sigfillset(&action.sa_mask);
  for (int signal_number : signals_that_end_a_test_run) {
    struct sigaction before {};
    // A signal the test program was started with ignored (nohup, a background job) stays so.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}
#endif

// A new folder of its own in `parent`, with a name no other test process has, removed when the
// program ends, by its last test or by a signal.
fs::path make_root_in(const fs::path& parent) {
  std::random_device random;
  fs::path root;
  do {
    root = parent / ("spool-test-" + std::to_string(random()));
  } while (!fs::create_directory(root));
#ifndef _WIN32
  remove_at_termination(root);
#endif
  return root;
}

fs::path make_folder_in(const fs::path& root) {
  fs::path folder = root / ("case" + std::to_string(++scratch().folders_made));
  fs::create_directories(folder);
  return folder;
}

} // namespace

fs::path make_scratch_folder() {
  scratch_space& space = scratch();
  if (space.root.empty()) {
    space.root = make_root_in(fs::temp_directory_path());
  }
  return make_folder_in(space.root);
}

#ifndef _WIN32
namespace {

// Whether a user with no rights of its own here may pass through every folder of `path`.
bool others_pass_through(const fs::path& path) {
  for (fs::path folder = fs::absolute(path);; folder = folder.parent_path()) {
    std::error_code failed;
    fs::perms permissions = fs::status(folder, failed).permissions();
    if (failed || (permissions & fs::perms::others_exec) == fs::perms::none) {
      return false;
    }
    if (folder == folder.root_path()) {
      return true;
    }
  }
}

} // namespace

fs::path make_scratch_folder_for_others() {
  scratch_space& space = scratch();
  if (space.root_for_others.empty()) {
    // A folder for temporary files of mode 0700 (as mktemp -d makes one) shuts other users
    // out; the test's working folder, in the build, is the place after /tmp.
    for (const fs::path& parent :
         {fs::temp_directory_path(), fs::path("/tmp"), fs::current_path()}) {
      if (others_pass_through(parent)) {
        space.root_for_others = make_root_in(parent);
        fs::permissions(space.root_for_others, fs::perms(0711));
        break;
      }
    }
    if (space.root_for_others.empty()) {
      return {};
    }
  }
  return make_folder_in(space.root_for_others);
}
#endif

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void lay_out(const fs::path& root, const folder_map& files) {
  for (const auto& [name, bytes] : files) {
    if (name.ends_with('/')) {
      fs::create_directories(root / name);
    } else {
      fs::create_directories((root / name).parent_path());
      write_file(root / name, bytes);
    }
  }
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

std::vector<scan_path> tested_scan_paths() {
  std::vector<scan_path> paths = scan_paths_of_processor();
  std::reverse(paths.begin(), paths.end());
#ifdef _WIN32
  paths.resize(1);
#endif
  return paths;
}

std::string build_on_path(scan_path path, const std::string& as_built, const std::string& name) {
  if (path == tested_scan_paths().front()) {
    return as_built;
  }
  return (fs::path(PATH_BUILDS_DIR) / name_of_path(path) / name).string();
}

std::string tested_paths_report() {
  const std::vector<scan_path> tested = tested_scan_paths();
  std::string report = "scanner paths tested: ";
  for (scan_path path : tested) {
    report += std::string(name_of_path(path)) +
              (path == tested.front() ? " (the programs' own choice)" : "") +
              (path == tested.back() ? "" : ", ");
  }
  const std::vector<scan_path> runs_here = scan_paths_of_processor();
  for (scan_path path : scan_paths_built) {
    if (std::find(runs_here.begin(), runs_here.end(), path) == runs_here.end()) {
      report += "; not " + std::string(name_of_path(path)) + ", which the processor lacks";
    }
  }
#ifdef _WIN32
  report += "; the other paths have no test builds on Windows";
#endif
  return report;
}

std::string program_of(tool program, scan_path path) {
  return build_on_path(path, program_of(program), program == tool::unspool ? "unspool" : "respool");
}

namespace {

fs::path golden_folder(text_form form) {
  fs::path folder = native_path(GOLDEN_DIR);
  return form == text_form::utf8 ? folder / "utf8" : folder;
}

} // namespace

std::string usage(tool program, text_form form) {
  return read_file(golden_folder(form) /
                   (program == tool::unspool ? "unspool-usage.out" : "respool-usage.out"));
}

std::string failure(tool program, const std::string& message, const std::string& path,
                    text_form form) {
  std::string text = read_file(golden_folder(form) / (message + ".msg"));
  if (std::size_t slot = text.find("%s"); slot != std::string::npos) {
    text.replace(slot, 2, path);
  }
  std::string head = program == tool::unspool ? "\r\n" : "\r\r\n\r\n";
  return usage(program, form) + head + text + "\r\r\n";
}

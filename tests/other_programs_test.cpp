// In place against other users and programs around the run: the new file never grants anybody
// more than the old one at any moment, an editor's save during the run is never lost, a reader
// never finds the given name missing where the file system can swap two names, and every signal
// whose default ends the program undoes the run. A privileged test process runs the programs
// as throwaway unprivileged users, since a privileged user passes every permission check.
#include "fault_kinds.h"
#include "harness.h"
#include "platform_posix_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int runner = 4321; // the user who runs the program, in its own group 4321
constexpr int stranger = 4322;
constexpr int team = 4400;
constexpr int listed_user = 4999;
constexpr int denied_user = 4998;
constexpr int listed_group = 4500;

bool privileged() {
  return geteuid() == 0;
}

bool has_command(const char* command) {
  return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

start_options as_runner(std::vector<int> extra_groups = {}) {
  start_options options;
  options.user = runner;
  options.groups = {runner};
  options.groups.insert(options.groups.end(), extra_groups.begin(), extra_groups.end());
  return options;
}

// ---- Access as the system decides it -----------------------------------------------------------

// A file's access: its owner, group and mode, and its access list's entries, as Linux stores
// them (a 4-byte header, then a 2-byte tag, 2-byte permissions and a 4-byte id each).
struct access_entry {
  unsigned tag;
  unsigned permissions;
  unsigned id;
};

struct file_access {
  unsigned owner;
  unsigned group;
  unsigned mode;
  std::vector<access_entry> list;
};

std::vector<access_entry> entries_of(const std::string& bytes) {
  std::vector<access_entry> entries;
  for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    auto byte = [&](std::size_t offset) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + offset]));
    };
    entries.push_back({byte(0) | byte(1) << 8u, byte(2) | byte(3) << 8u,
                       byte(4) | byte(5) << 8u | byte(6) << 16u | byte(7) << 24u});
  }
  return entries;
}

file_access access_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  char list[8192];
  ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", list, sizeof list);
  return {status.st_uid, status.st_gid, status.st_mode & 07777u,
          size < 0 ? std::vector<access_entry>{}
                   : entries_of(std::string(list, static_cast<std::size_t>(size)))};
}

// The steps the fault build recorded, "access MODE OWNER GROUP LIST" a line.
std::vector<file_access> recorded_steps(const std::string& standard_error) {
  std::vector<file_access> steps;
  std::istringstream lines(standard_error);
  std::string word;
  while (lines >> word) {
    if (word != "access") {
      continue;
    }
    file_access step{};
    std::string list_in_hex;
    lines >> std::oct >> step.mode >> std::dec >> step.owner >> step.group;
    std::string rest;
    std::getline(lines, rest);
    std::istringstream(rest) >> list_in_hex;
    std::string list;
    for (std::size_t at = 0; at + 1 < list_in_hex.size(); at += 2) {
      list += static_cast<char>(std::stoi(list_in_hex.substr(at, 2), nullptr, 16));
    }
    step.list = entries_of(list);
    steps.push_back(step);
  }
  return steps;
}

// What a user with these groups may do with a file (read 4, write 2, execute 1), as the system
// decides it: the owner's bits for the owner, a named entry within the mask for a user the list
// names, the entries of every group the user is in within the mask, or else the other bits.
unsigned permissions_for(const file_access& file, unsigned user,
                         const std::vector<unsigned>& groups) {
  auto in_group = [&](unsigned group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  };
  unsigned owner_bits = file.mode >> 6 & 7;
  unsigned group_bits = file.mode >> 3 & 7;
  unsigned other_bits = file.mode & 7;
  if (user == file.owner) {
    return owner_bits;
  }
  if (file.list.empty()) {
    return in_group(file.group) ? group_bits : other_bits;
  }
  unsigned mask = 7;
  for (const access_entry& entry : file.list) {
    if (entry.tag == 0x10) {
      mask = entry.permissions;
    }
  }
  for (const access_entry& entry : file.list) {
    if (entry.tag == 0x02 && entry.id == user) {
      return entry.permissions & mask;
    }
  }
  bool matched = false;
  unsigned granted = 0;
  for (const access_entry& entry : file.list) {
    if ((entry.tag == 0x04 && in_group(file.group)) || (entry.tag == 0x08 && in_group(entry.id))) {
      matched = true;
      granted |= entry.permissions & mask;
    }
  }
  return matched ? granted : other_bits;
}

// Every user the case involves, each with every set of the groups it involves, but the new
// file's owner, who may change its access anyway.
std::string wider_access(const file_access& old_file, const file_access& step) {
  const unsigned users[] = {runner, stranger, listed_user, denied_user, old_file.owner};
  const unsigned groups[] = {runner, team, listed_group, old_file.group};
  for (unsigned user : users) {
    if (user == step.owner) {
      continue;
    }
    for (unsigned subset = 0; subset < 16; ++subset) {
      std::vector<unsigned> member_of;
      for (unsigned at = 0; at < 4; ++at) {
        if (subset & 1u << at) {
          member_of.push_back(groups[at]);
        }
      }
      unsigned before = permissions_for(old_file, user, member_of);
      unsigned now = permissions_for(step, user, member_of);
      if ((now & ~before) != 0) {
        std::ostringstream why;
        why << "user " << user << " in " << member_of.size() << " groups (set " << subset
            << ") gets " << now << " where the old file gave " << before << "; new file mode "
            << std::oct << step.mode << std::dec << " group " << step.group << " with "
            << step.list.size() << " entries";
        return why.str();
      }
    }
  }
  return "";
}

struct access_step_case {
  std::string title;
  // Lays out `folder` holding FOO.ENV, the folder the runner's; says why the case cannot run, or
  // "".
  std::string (*prepare)(const fs::path& folder);
  fault_kind kind = fault_kind::access_recorded;
  std::vector<int> extra_groups = {};
  unsigned mode; // the new FOO.ENV's, at the end
  bool list_kept;
  void (*restore)(const fs::path& folder) = nullptr;
};

std::string lay_out_file(const fs::path& folder, int owner, int group, mode_t mode,
                         const std::string& list = "") {
  write_file(folder / "FOO.ENV", hex_line);
  if (chown(folder.c_str(), runner, runner) != 0 ||
      chown((folder / "FOO.ENV").c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) !=
          0 ||
      chmod((folder / "FOO.ENV").c_str(), mode) != 0) {
    return std::string("cannot lay out the folder: ") + std::strerror(errno);
  }
  if (!list.empty() &&
      std::system(("setfacl -m " + list + " " + (folder / "FOO.ENV").string()).c_str()) != 0) {
    return "setfacl refused " + list;
  }
  return "";
}

std::vector<access_step_case> access_step_cases() {
  return {
      // The mask, which the group bits show, reads and writes; the group entry only reads.
      {.title = "mask_wider_than_the_group_entry",
       .prepare =
           [](const fs::path& folder) {
             return lay_out_file(folder, runner, team, 0640,
                                 "u:" + std::to_string(listed_user) + ":rw");
           },
       .extra_groups = {team},
       .mode = 0660,
       .list_kept = true},
      // The folder's default list names a user whom the old file shuts out.
      {.title = "default_list_of_the_folder",
       .prepare = [](const fs::path& folder) -> std::string {
         std::string laid_out = lay_out_file(folder, runner, runner, 0600);
         if (!laid_out.empty() ||
             std::system(("setfacl -d -m u:" + std::to_string(listed_user) + ":rw," +
                          "g:" + std::to_string(listed_group) + ":rw " + folder.string())
                             .c_str()) != 0) {
           return "setfacl refused a default list";
         }
         return "";
       },
       .mode = 0600,
       .list_kept = false},
      // The group is denied, others may read: the runner is not in the group, which cannot be
      // kept, and the group's members would become others.
      {.title = "group_below_others_not_kept",
       .prepare = [](const fs::path& folder) { return lay_out_file(folder, stranger, team, 0604); },
       .mode = 0600,
       .list_kept = false},
      // A user the list shuts out, on a file whose group cannot be kept: the list goes, and its
      // deny with it unless the bits are narrowed.
      {.title = "deny_entry_group_not_kept",
       .prepare =
           [](const fs::path& folder) {
             return lay_out_file(folder, stranger, team, 0644,
                                 "u:" + std::to_string(denied_user) + ":-");
           },
       .mode = 0600,
       .list_kept = false},
      // The same deny where the system refuses to set the list on the new file.
      {.title = "deny_entry_list_refused",
       .prepare =
           [](const fs::path& folder) {
             return lay_out_file(folder, runner, runner, 0644,
                                 "u:" + std::to_string(denied_user) + ":-");
           },
       .kind = fault_kind::access_list_refused,
       .mode = 0600,
       .list_kept = false},
      // And where the list is too long to read: ext4 keeps no list that long; a tmpfs does.
      {.title = "deny_entry_in_a_list_too_long_to_read",
       .prepare = [](const fs::path& folder) -> std::string {
         if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
           return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
         }
         std::string entries = "u:" + std::to_string(denied_user) + ":-";
         for (int user = 5000; user < 5531; ++user) {
           entries += ",u:" + std::to_string(user) + ":r";
         }
         return lay_out_file(folder, runner, runner, 0644, entries);
       },
       .mode = 0600,
       .list_kept = false,
       .restore = [](const fs::path& folder) { umount(folder.c_str()); }},
  };
}

void PrintTo(const access_step_case& test, std::ostream* stream) {
  *stream << test.title;
}

class new_file_at_every_step : public testing::TestWithParam<access_step_case> {};

TEST_P(new_file_at_every_step, grants_nobody_more_than_the_old_file) {
  const access_step_case& test = GetParam();
  if (!privileged()) {
    GTEST_SKIP() << "other users and groups take a privileged test process";
  }
  if (!SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES || !has_command("setfacl")) {
    GTEST_SKIP() << "access lists cannot be tried here: this build reads none, or setfacl "
                    "(Debian's acl) is missing";
  }
  fs::path folder = make_scratch_folder_for_others();
  if (folder.empty()) {
    GTEST_SKIP() << "no folder for temporary files lets other users through";
  }
  std::string reason = test.prepare(folder);
  if (!reason.empty()) {
    if (test.restore) {
      test.restore(folder);
    }
    GTEST_SKIP() << reason;
  }
  const file_access old_file = access_of(folder / "FOO.ENV");
  program_run run = run_program(FAULT_RUNNER, {name_of(test.kind), "0", "unspool", "FOO.ENV"},
                                folder, as_runner(test.extra_groups));
  EXPECT_EQ(run.status, 0) << run.standard_output;
  std::vector<file_access> steps = recorded_steps(run.standard_error);
  // Made, then given its owner and group, its list or none, and its mode.
  EXPECT_GE(steps.size(), 3u) << run.standard_error;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    EXPECT_EQ(wider_access(old_file, steps[step]), "") << "step " << step;
  }
  const file_access new_file = access_of(folder / "FOO.ENV");
  EXPECT_EQ(wider_access(old_file, new_file), "");
  EXPECT_EQ(new_file.mode, test.mode) << std::oct << new_file.mode;
  EXPECT_EQ(new_file.list.empty(), !test.list_kept);
  EXPECT_EQ(read_file(folder / "FOO.ENV"), binary_line);
  if (test.restore) {
    test.restore(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, new_file_at_every_step, testing::ValuesIn(access_step_cases()),
                         [](const testing::TestParamInfo<access_step_case>& case_info) {
                           return case_info.param.title;
                         });

// ---- Every signal whose default ends the program ------------------------------------------------

// The signals beyond the usual ones that end a program by default: each undoes the run at
// the set-up, while the conversion is written and right after the hard link is made, and
// changes nothing once the new file has the name.
std::vector<int> more_ending_signals() {
  std::vector<int> signals = {SIGPWR, SIGIO, SIGSYS, SIGTRAP, SIGABRT, SIGRTMIN, SIGRTMIN + 7};
#ifndef PROGRAM_EMULATOR // which keeps the last real-time signal for itself
  signals.push_back(SIGRTMAX);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
  return signals;
}

TEST(every_ending_signal, takes_the_run_back_until_the_new_file_has_the_name) {
  struct moment {
    fault_kind kind;
    const char* runner;
  };
  const moment moments[] = {
      {fault_kind::interrupted_in_set_up, FAULT_RUNNER},
      {fault_kind::signal_in_writing, FAULT_RUNNER},
      {fault_kind::signal_in_writing, FAULT_RUNNER_WITHOUT_LINKS},
      {fault_kind::signal_after_link, FAULT_RUNNER},
      {fault_kind::signal_at_rename, FAULT_RUNNER},
  };
  for (int signal : more_ending_signals()) {
    for (const moment& test : moments) {
      const fault_properties& fault = properties_of(test.kind);
      fs::path folder = make_scratch_folder();
      write_file(folder / "FOO.ENV", hex_line);
      program_run run = run_program(
          test.runner, {name_of(test.kind), std::to_string(signal), "unspool", "FOO.ENV"}, folder);
      const std::string where = std::string(strsignal(signal)) + " in " + name_of(test.kind);
      EXPECT_EQ(run.status, status_after(fault, static_cast<std::size_t>(signal))) << where;
      folder_map expected = {{"FOO.ENV", hex_line}};
      if (fault.ending == fault_ending::converted) {
        expected = {{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}};
      }
      EXPECT_EQ(folder_contents(folder), expected) << where;
    }
  }
}

// A second signal while the handler of a first undoes the run waits for it: the undo
// goes to its end, and the run ends by the first.
TEST(every_ending_signal, second_one_waits_for_the_undo) {
  for (const char* program : {FAULT_RUNNER, FAULT_RUNNER_WITHOUT_LINKS}) {
    const fault_kind kind = fault_kind::second_signal_in_undo;
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    program_run run = run_program(program, {name_of(kind), "0", "unspool", "FOO.ENV"}, folder);
    EXPECT_EQ(run.status, 128 + SIGHUP) << program;
    EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", hex_line}})) << program;
  }
}

// A signal while a failed set-up is undone waits for the undo too: nothing of the set-up
// stays, and the run ends by the signal.
TEST(every_ending_signal, waits_for_the_undo_of_a_failed_set_up) {
  const fault_kind kind = fault_kind::mode_refused_signal_in_undo;
  fs::path folder = make_scratch_folder();
  write_file(folder / "FOO.ENV", hex_line);
  // Read-only: the new file, made writable for its owner, grants more until its mode is set.
  ASSERT_EQ(chmod((folder / "FOO.ENV").c_str(), 0444), 0);
  program_run run = run_program(FAULT_RUNNER, {name_of(kind), "0", "unspool", "FOO.ENV"}, folder);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", hex_line}}));
}

// ---- Another program's change during the run ---------------------------------------------------

// Waits until the process has stopped itself.
bool wait_until_stopped(std::intptr_t process) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::string status = read_file("/proc/" + std::to_string(process) + "/stat");
    std::size_t after_name = status.rfind(')');
    if (after_name != std::string::npos && status.compare(after_name, 3, ") T") == 0) {
      return true;
    }
    usleep(5000);
  }
  return false;
}

// An editor saves the file while the program converts it, by a new file renamed over the name
// or by writing into it: its save stays under the name, and the run, which could not finish,
// ends with 255 and says why.
TEST(change_during_the_run, keeps_the_other_programs_file) {
  struct edit_case {
    const char* title;
    void (*edit)(const fs::path& folder);
  };
  const edit_case edits[] = {
      {"a new file renamed over the name",
       [](const fs::path& folder) {
         write_file(folder / "FOO.ENV.new", "EDITED\r\n");
         fs::rename(folder / "FOO.ENV.new", folder / "FOO.ENV");
       }},
      {"a write into the file",
       [](const fs::path& folder) {
         std::string edited = read_file(folder / "FOO.ENV") + "EDITED\r\n";
         write_file(folder / "FOO.ENV", edited);
       }},
  };
  std::string original;
  while (original.size() < 300 * 1024) {
    original += hex_line;
  }
  for (const char* program : {FAULT_RUNNER, FAULT_RUNNER_WITHOUT_LINKS}) {
    for (const edit_case& test : edits) {
      fs::path folder = make_scratch_folder();
      write_file(folder / "FOO.ENV", original);
      started_program started = start_program(
          program, {name_of(fault_kind::stopped_in_writing), "0", "unspool", "FOO.ENV"}, folder);
      ASSERT_TRUE(wait_until_stopped(started.process)) << program;
      test.edit(folder);
      const std::string edited = read_file(folder / "FOO.ENV");
      kill(static_cast<pid_t>(started.process), SIGCONT);
      program_run run = finish_program(started);
      EXPECT_EQ(run.status, 255) << program << ", " << test.title;
      EXPECT_EQ(run.standard_error, "unspool: FOO.ENV: changed during the conversion\n")
          << program << ", " << test.title;
      EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", edited}}))
          << program << ", " << test.title;
    }
  }
}

// ---- A change of names that fails, and its undo too ---------------------------------------------

// The status says the run failed, and standard error where the original is: never an empty
// file under the given name.
TEST(failed_undo, says_where_the_original_is) {
  struct undo_case {
    const char* runner;
    int first_failing_rename;
    folder_map left; // but the temporary file's name, "TEMPORARY" here
    std::string reason;
  };
  const undo_case cases[] = {
      // The original has taken the saved name; the new file cannot take the given one, and the
      // original cannot go back.
      {FAULT_RUNNER_ON_FAT,
       1,
       {{"FOO.ORG", hex_line}},
       "unspool: FOO.ENV: Input/output error\n"
       "unspool: FOO.ORG: holds the original, which could not be put back\n"},
      // The two files have swapped their names; the original cannot take the saved name, and
      // the two cannot swap back.
      {FAULT_RUNNER_WITHOUT_LINKS,
       0,
       {{"FOO.ENV", binary_line}, {"TEMPORARY", hex_line}},
       "unspool: FOO.ENV: Input/output error\n"
       "unspool: ./TEMPORARY: holds the original, which could not be put back\n"},
  };
  for (const undo_case& test : cases) {
    if (!SPOOL_HAVE_RENAMEAT2 && test.runner == std::string(FAULT_RUNNER_WITHOUT_LINKS)) {
      continue; // a build that swaps no names
    }
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    program_run run = run_program(test.runner,
                                  {name_of(fault_kind::rename_and_undo_fail),
                                   std::to_string(test.first_failing_rename), "unspool", "FOO.ENV"},
                                  folder);
    EXPECT_EQ(run.status, 255) << test.runner;
    folder_map files = folder_contents(folder);
    std::string reason = run.standard_error;
    for (auto [name, bytes] : folder_contents(folder)) {
      if (name.starts_with(".spool-")) {
        files.erase(name);
        files["TEMPORARY"] = bytes;
        reason.replace(reason.find(name), name.size(), "TEMPORARY");
      }
    }
    EXPECT_EQ(files, test.left) << test.runner;
    EXPECT_EQ(reason, test.reason) << test.runner;
  }
}

// ---- The given name is never missing where names can be swapped --------------------------------

// Where links are protected, a user may not give a file that root owns a hard link, though the
// folder is the user's: the file keeps its one name until the end, and the new file and the
// original swap their names in one step. A reader polling the name all along never misses it.
TEST(protected_links, reader_never_finds_the_name_missing) {
  if (!privileged()) {
    GTEST_SKIP() << "a file of another user takes a privileged test process";
  }
  if (read_file("/proc/sys/fs/protected_hardlinks") != "1\n") {
    GTEST_SKIP() << "links are not protected on this system";
  }
  if (!SPOOL_HAVE_RENAMEAT2) {
    GTEST_SKIP() << "built for a system that swaps no names";
  }
#ifdef PROGRAM_EMULATOR
  GTEST_SKIP() << "under an emulator a process that starts a program beside a running thread "
                  "can hang in the start";
#endif
  fs::path folder = make_scratch_folder_for_others();
  if (folder.empty()) {
    GTEST_SKIP() << "no folder for temporary files lets other users through";
  }
  ASSERT_EQ(chown(folder.c_str(), runner, runner), 0);
  constexpr int runs = 200;
  int missing = 0;
  for (int round = 0; round < runs; ++round) {
    fs::remove(folder / "FOO.ORG");
    write_file(folder / "FOO.ENV", hex_line);
    ASSERT_EQ(chown((folder / "FOO.ENV").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((folder / "FOO.ENV").c_str(), 0644), 0);
    std::atomic<bool> done = false;
    std::thread reader([&] {
      struct stat status;
      while (!done) {
        if (stat((folder / "FOO.ENV").c_str(), &status) != 0) {
          ++missing;
        }
      }
    });
    program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, as_runner());
    done = true;
    reader.join();
    ASSERT_EQ(run.status, 0) << run.standard_output;
    ASSERT_EQ(folder_contents(folder),
              (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
    ASSERT_EQ(access_of(folder / "FOO.ORG").owner, 0u);
  }
  EXPECT_EQ(missing, 0) << "the name was missing " << missing << " times in " << runs << " runs";
}

} // namespace

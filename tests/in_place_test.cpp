// In place for every user and on every file system: the new file grants nobody more than the old
// one did, a set-up that fails leaves the folder as it was, and neither a signal nor a closed
// standard output changes what the run leaves. A privileged test process runs these programs as
// throwaway unprivileged users, since a privileged user passes every permission check.
#include "fault_kinds.h"
#include "harness.h"
#include "platform_posix_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Who takes part: the user who runs the program, another user, and a team the file may belong
// to. Without privilege the test's own user runs the programs, and the cases that need others
// are skipped.
struct people {
  bool privileged;
  int user;
  int group;
  int other_user;
  int team;
};

people cast() {
  if (geteuid() == 0) {
    return {true, 4321, 4321, 4322, 4400};
  }
  return {false, static_cast<int>(getuid()), static_cast<int>(getgid()), -1, -1};
}

// The folder of a case whose program runs as `who`: one other users can reach, when they run it.
// Empty where no folder is open to them, and the case is then skipped.
fs::path folder_for(const people& who) {
  return who.privileged ? make_scratch_folder_for_others() : make_scratch_folder();
}

constexpr const char* no_folder_for_others =
    "no folder for temporary files, /tmp or working folder lets other users through";

start_options as_user(const people& who, std::vector<int> extra_groups = {}) {
  start_options options;
  if (who.privileged) {
    options.user = who.user;
    options.groups = {who.group};
    options.groups.insert(options.groups.end(), extra_groups.begin(), extra_groups.end());
  }
  return options;
}

void set_owner(const fs::path& path, int owner, int group) {
  ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)), 0)
      << path << ": " << std::strerror(errno);
}

void set_mode(const fs::path& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status;
}

std::string access_list_of(const fs::path& path) {
  char list[4096];
  ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", list, sizeof list);
  return size < 0 ? "" : std::string(list, static_cast<std::size_t>(size));
}

bool has_command(const char* command) {
  return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Why the access lists of files cannot be tried here, or "".
std::string without_access_lists() {
  if (!SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES) {
    return "built for a system without access lists: the programs read and copy none";
  }
  if (!has_command("setfacl")) {
    return "setfacl (Debian's acl) is not installed";
  }
  return "";
}

// ---- The new file's access -------------------------------------------------------------------

struct access_case {
  std::string title;
  bool needs_others = false;       // another user and a team
  bool needs_access_lists = false; // setfacl, from Debian's acl
  // Lays out `folder` holding FOO.ENV; the program then runs as `who.user`, in its own group
  // and the extra ones.
  void (*prepare)(const people& who, const fs::path& folder);
  std::vector<int> (*extra_groups)(const people& who);
  // What the new FOO.ENV must be.
  int (*owner)(const people& who);
  int (*group)(const people& who);
  mode_t mode;
  std::string original = hex_line; // what FOO.ENV holds
  bool list_after = true;          // the new file has the old one's access list
};

std::vector<int> no_groups(const people&) {
  return {};
}
std::vector<int> in_team(const people& who) {
  return {who.team};
}
int user_of(const people& who) {
  return who.user;
}
int group_of(const people& who) {
  return who.group;
}
int team_of(const people& who) {
  return who.team;
}

// The user's own folder, holding FOO.ENV owned by `owner` and `group` with `mode`.
void lay_out(const people& who, const fs::path& folder, int owner, int group, mode_t mode,
             const std::string& original = hex_line) {
  write_file(folder / "FOO.ENV", original);
  set_owner(folder, who.user, who.group);
  set_owner(folder / "FOO.ENV", owner, group);
  set_mode(folder / "FOO.ENV", mode);
}

std::vector<access_case> access_cases() {
  return {
      {.title = "private_file_stays_private",
       .prepare = [](const people& who,
                     const fs::path& folder) { lay_out(who, folder, who.user, who.group, 0600); },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0600},
      {.title = "access_list_is_copied",
       .needs_access_lists = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.user, who.group, 0640);
             ASSERT_EQ(std::system(("setfacl -m u:4999:rw " + (folder / "FOO.ENV").string() +
                                    " && chmod 600 " + (folder / "FOO.ENV").string())
                                       .c_str()),
                       0);
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0600},
      {.title = "group_of_another_users_file_is_kept",
       .needs_others = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.other_user, who.team, 0664);
           },
       .extra_groups = in_team,
       .owner = user_of,
       .group = team_of,
       .mode = 0664},
      {.title = "group_the_user_is_not_in_gets_no_more_than_others",
       .needs_others = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.other_user, who.team, 0664);
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0644},
      {.title = "group_of_a_setgid_folder_is_kept",
       .needs_others = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.user, who.team, 0640);
             set_owner(folder, who.user, who.team);
             set_mode(folder, 02775);
           },
       .extra_groups = in_team,
       .owner = user_of,
       .group = team_of,
       .mode = 0640},
      // A folder's default list would reach the new file: a user the old file shut out could
      // read the new one.
      {.title = "default_list_of_the_folder_is_not_taken",
       .needs_access_lists = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.user, who.group, 0600);
             ASSERT_EQ(std::system(("setfacl -d -m u:4999:rw " + folder.string()).c_str()), 0);
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0600},
      // A set-id bit is about the owner or the group it came with: on a file of another, it
      // would hand the new owner's or group's rights to whoever runs it. Writing clears a
      // set-user-id bit anyway, so the file is empty; a set-group-id bit without the group's
      // execute bit stays through writes.
      {.title = "set_group_id_bit_goes_with_the_group",
       .needs_others = true,
       .prepare = [](const people& who,
                     const fs::path& folder) { lay_out(who, folder, who.user, who.team, 02664); },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0644},
      {.title = "set_user_id_bit_goes_with_the_owner",
       .needs_others = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.other_user, who.team, 04666, "");
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0666,
       .original = ""},
      // Set-id and sticky bits stay where the owner and group do, even those a write clears.
      {.title = "set_group_id_bit_with_the_group_kept",
       .needs_others = true,
       .prepare = [](const people& who,
                     const fs::path& folder) { lay_out(who, folder, who.user, who.team, 02674); },
       .extra_groups = in_team,
       .owner = user_of,
       .group = team_of,
       .mode = 02674},
      {.title = "sticky_bit_kept",
       .prepare = [](const people& who,
                     const fs::path& folder) { lay_out(who, folder, who.user, who.group, 01644); },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 01644},
      {.title = "set_user_id_bit_with_the_owner_kept",
       .prepare = [](const people& who,
                     const fs::path& folder) { lay_out(who, folder, who.user, who.group, 04755); },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 04755},
      // The list's entries, and its mask, are about the old group: a file the user cannot give
      // that group takes none of them, or the mask's write would reach the user's own group.
      {.title = "access_list_of_a_group_not_kept",
       .needs_others = true,
       .needs_access_lists = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.other_user, who.team, 0664);
             ASSERT_EQ(
                 std::system(("setfacl -m u:4999:rw " + (folder / "FOO.ENV").string()).c_str()), 0);
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0644,
       .list_after = false},
      // The owner of a sticky folder may replace any file in it.
      {.title = "owner_of_a_sticky_folder_rewrites_another_users_file",
       .needs_others = true,
       .prepare =
           [](const people& who, const fs::path& folder) {
             lay_out(who, folder, who.other_user, who.team, 0666);
             set_mode(folder, 01777);
           },
       .extra_groups = no_groups,
       .owner = user_of,
       .group = group_of,
       .mode = 0666},
  };
}

void PrintTo(const access_case& test, std::ostream* stream) {
  *stream << test.title;
}

class new_file_access : public testing::TestWithParam<access_case> {};

TEST_P(new_file_access, grants_nobody_more_than_the_old_file) {
  const access_case& test = GetParam();
  const people who = cast();
  if (test.needs_others && !who.privileged) {
    GTEST_SKIP() << "files of other users and groups take a privileged test process";
  }
  if (test.needs_access_lists && !without_access_lists().empty()) {
    GTEST_SKIP() << without_access_lists();
  }
  fs::path folder = folder_for(who);
  if (folder.empty()) {
    GTEST_SKIP() << no_folder_for_others;
  }
  test.prepare(who, folder);
  const std::string list_before = access_list_of(folder / "FOO.ENV");
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder,
                                as_user(who, test.extra_groups(who)));
  ASSERT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder),
            (folder_map{{"FOO.ORG", test.original},
                        {"FOO.ENV", reference_conversion(tool::unspool, test.original)}}));
  struct stat status = status_of(folder / "FOO.ENV");
  EXPECT_EQ(static_cast<int>(status.st_uid), test.owner(who));
  EXPECT_EQ(static_cast<int>(status.st_gid), test.group(who));
  EXPECT_EQ(status.st_mode & 07777, test.mode) << std::oct << (status.st_mode & 07777);
  EXPECT_EQ(access_list_of(folder / "FOO.ENV"), test.list_after ? list_before : "");
}

INSTANTIATE_TEST_SUITE_P(cases, new_file_access, testing::ValuesIn(access_cases()),
                         [](const testing::TestParamInfo<access_case>& case_info) {
                           return case_info.param.title;
                         });

// Where the new file cannot take the access list, its group bits (which were the list's mask) get
// no more than the list's group entry gave.
TEST(new_file_access, without_its_access_list_grants_the_group_no_more) {
  if (!without_access_lists().empty()) {
    GTEST_SKIP() << without_access_lists();
  }
  const people who = cast();
  fs::path folder = folder_for(who);
  if (folder.empty()) {
    GTEST_SKIP() << no_folder_for_others;
  }
  lay_out(who, folder, who.user, who.group, 0640);
  // The group entry reads; the mask, which the mode's group bits show, also writes.
  ASSERT_EQ(std::system(("setfacl -m u:4999:rw " + (folder / "FOO.ENV").string()).c_str()), 0);
  ASSERT_EQ(status_of(folder / "FOO.ENV").st_mode & 0777, 0660u);
  program_run run = run_program(UNSPOOL_WITHOUT_ACCESS_LISTS, {"FOO.ENV"}, folder, as_user(who));
  ASSERT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  EXPECT_EQ(status_of(folder / "FOO.ENV").st_mode & 07777, 0640u);
  EXPECT_EQ(access_list_of(folder / "FOO.ENV"), "");
}

// ---- Set-ups that fail leave the folder as it was ----------------------------------------------

struct failed_set_up_case {
  std::string title;
  // Lays out `folder` holding FOO.ENV; returns why the case cannot run here, or "".
  std::string (*prepare)(const people& who, const fs::path& folder);
  std::string message; // golden file of the message, which names `message_path`
  std::string message_path;
  // Undoes what the folder map cannot: marks, mounts.
  void (*restore)(const fs::path& folder) = nullptr;
};

bool set_inode_flag(const fs::path& path, int flag, bool on) {
  int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) {
    return false;
  }
  int flags = 0;
  bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  close(descriptor);
  return done;
}

// Lays out FOO.ENV, the user's own in the user's own folder, and marks `marked_path` with the
// inode flag `flag`; says why it cannot, or "".
std::string marked(const people& who, const fs::path& folder, const char* marked_path, int flag) {
  write_file(folder / "FOO.ENV", hex_line);
  set_owner(folder, who.user, who.group);
  set_owner(folder / "FOO.ENV", who.user, who.group);
  if (!SPOOL_HAVE_INODE_FLAGS) {
    return "built for a system without append-only and immutable marks: the programs see none";
  }
  if (!set_inode_flag(folder / marked_path, flag, true)) {
    return std::string("cannot mark a file here: ") + std::strerror(errno);
  }
  return "";
}

std::vector<failed_set_up_case> failed_set_up_cases() {
  return {
      {.title = "read_only_folder",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         write_file(folder / "FOO.ENV", hex_line);
         set_owner(folder, who.user, who.group);
         set_owner(folder / "FOO.ENV", who.user, who.group);
         set_mode(folder, 0555);
         return "";
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG"},
      {.title = "sticky_folder_holding_another_users_file",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         if (!who.privileged) {
           return "another user's file takes a privileged test process";
         }
         write_file(folder / "FOO.ENV", hex_line);
         set_owner(folder / "FOO.ENV", who.other_user, who.team);
         set_mode(folder / "FOO.ENV", 0666);
         set_mode(folder, 01777);
         return "";
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG"},
      {.title = "append_only_folder",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         write_file(folder / "FOO.ENV", hex_line);
         set_owner(folder, who.user, who.group);
         set_owner(folder / "FOO.ENV", who.user, who.group);
         if (!SPOOL_HAVE_INODE_FLAGS) {
           return "built for a system without append-only marks: the programs see none";
         }
         if (!set_inode_flag(folder, FS_APPEND_FL, true)) {
           return std::string("cannot mark a folder append-only here: ") + std::strerror(errno);
         }
         return "";
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG",
       .restore = [](const fs::path& folder) { set_inode_flag(folder, FS_APPEND_FL, false); }},
      {.title = "append_only_file",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         return marked(who, folder, "FOO.ENV", FS_APPEND_FL);
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG",
       .restore =
           [](const fs::path& folder) { set_inode_flag(folder / "FOO.ENV", FS_APPEND_FL, false); }},
      {.title = "immutable_file",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         return marked(who, folder, "FOO.ENV", FS_IMMUTABLE_FL);
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG",
       .restore =
           [](const fs::path& folder) {
             set_inode_flag(folder / "FOO.ENV", FS_IMMUTABLE_FL, false);
           }},
      {.title = "immutable_folder",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         return marked(who, folder, ".", FS_IMMUTABLE_FL);
       },
       .message = "cannot-rename",
       .message_path = "FOO.ORG",
       .restore = [](const fs::path& folder) { set_inode_flag(folder, FS_IMMUTABLE_FL, false); }},
      {.title = "no_inodes_left",
       .prepare = [](const people& who, const fs::path& folder) -> std::string {
         std::string options = "size=1m,nr_inodes=8,mode=0755,uid=" + std::to_string(who.user) +
                               ",gid=" + std::to_string(who.group);
         if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
           return std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
         }
         // One inode is left: enough for the .ORG name (a link takes one here), none for the
         // new file.
         write_file(folder / "FOO.ENV", hex_line);
         set_owner(folder / "FOO.ENV", who.user, who.group);
         fs::path filler;
         for (int count = 0;; ++count) {
           fs::path next = folder / ("F" + std::to_string(count));
           int descriptor = open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
           if (descriptor < 0) {
             break;
           }
           close(descriptor);
           filler = next;
         }
         fs::remove(filler);
         return "";
       },
       .message = "cannot-create",
       .message_path = "FOO.ENV",
       .restore = [](const fs::path& folder) { umount(folder.c_str()); }},
  };
}

void PrintTo(const failed_set_up_case& test, std::ostream* stream) {
  *stream << test.title;
}

class failed_set_up : public testing::TestWithParam<failed_set_up_case> {};

TEST_P(failed_set_up, leaves_the_folder_as_it_was) {
  const failed_set_up_case& test = GetParam();
  const people who = cast();
  fs::path folder = folder_for(who);
  if (folder.empty()) {
    GTEST_SKIP() << no_folder_for_others;
  }
  std::string reason = test.prepare(who, folder);
  if (!reason.empty()) {
    GTEST_SKIP() << reason;
  }
  folder_map before = folder_contents(folder);
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, as_user(who));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, failure(tool::unspool, test.message, test.message_path));
  EXPECT_EQ(folder_contents(folder), before);
  // A second run meets the same folder, not one blocked by a name left behind.
  program_run again = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, as_user(who));
  EXPECT_EQ(again.standard_output, run.standard_output);
  // Only expectations above, so that this runs however they end.
  if (test.restore) {
    test.restore(folder);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, failed_set_up, testing::ValuesIn(failed_set_up_cases()),
                         [](const testing::TestParamInfo<failed_set_up_case>& case_info) {
                           return case_info.param.title;
                         });

// ---- Edges of access and identity ---------------------------------------------------------------

// A small tmpfs mounted on `folder` for a test, and unmounted when the test ends however it ends.
struct mounted_tmpfs {
  fs::path point;
  bool mounted;
  explicit mounted_tmpfs(const fs::path& folder)
      : point(folder), mounted(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") == 0) {}
  ~mounted_tmpfs() {
    if (mounted) {
      umount(point.c_str());
    }
  }
};

// An access list too long to read is one the new file cannot take: its group bits, which were the
// list's mask, then reach nobody. Ext4 keeps no list that long; a tmpfs does.
TEST(new_file_access, with_an_access_list_too_long_to_read_grants_the_group_nothing) {
  if (!without_access_lists().empty()) {
    GTEST_SKIP() << without_access_lists();
  }
  fs::path folder = make_scratch_folder();
  mounted_tmpfs disk(folder);
  if (!disk.mounted) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); it takes a privileged user";
  }
  write_file(folder / "FOO.ENV", hex_line);
  set_mode(folder / "FOO.ENV", 0640);
  std::string entries;
  for (int user = 5000; user < 5531; ++user) {
    entries += (entries.empty() ? "u:" : ",u:") + std::to_string(user) + ":rw";
  }
  ASSERT_EQ(std::system(("setfacl -m " + entries + " " + (folder / "FOO.ENV").string()).c_str()),
            0);
  ASSERT_GT(getxattr((folder / "FOO.ENV").c_str(), "system.posix_acl_access", nullptr, 0), 4096);
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder);
  ASSERT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(status_of(folder / "FOO.ENV").st_mode & 07777, 0600u);
  EXPECT_EQ(access_list_of(folder / "FOO.ENV"), "");
  EXPECT_EQ(read_file(folder / "FOO.ENV"), binary_line);
}

// A privileged user may replace another user's file in a third user's sticky folder: the check
// that keeps a hard link from staying behind must not refuse it.
TEST(in_place, privileged_user_rewrites_in_another_users_sticky_folder) {
  const people who = cast();
  if (!who.privileged) {
    GTEST_SKIP() << "files of other users take a privileged test process";
  }
  fs::path folder = make_scratch_folder();
  write_file(folder / "FOO.ENV", hex_line);
  set_owner(folder / "FOO.ENV", who.user, who.group);
  set_owner(folder, who.other_user, who.team);
  set_mode(folder, 01777);
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder);
  EXPECT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  EXPECT_EQ(static_cast<int>(status_of(folder / "FOO.ENV").st_uid), who.user);
}

// Two file systems number their files alike: a source and a destination with the same inode
// number on two of them are two files, and the destination is written.
TEST(two_arguments, same_inode_number_on_two_file_systems_is_two_files) {
  fs::path root = make_scratch_folder();
  fs::create_directory(root / "a");
  fs::create_directory(root / "b");
  mounted_tmpfs first(root / "a");
  mounted_tmpfs second(root / "b");
  if (!first.mounted || !second.mounted) {
    GTEST_SKIP() << "cannot mount a tmpfs here; it takes a privileged user";
  }
  write_file(root / "a/FOO.C", hex_line);
  write_file(root / "b/OUT.ENV", "older\r\n");
  if (status_of(root / "a/FOO.C").st_ino != status_of(root / "b/OUT.ENV").st_ino) {
    GTEST_SKIP() << "this kernel numbers the files of two new tmpfs mounts apart";
  }
  program_run run = run_program(program_of(tool::unspool), {"a/FOO.C", "b/OUT.ENV"}, root);
  EXPECT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(read_file(root / "a/FOO.C"), hex_line);
  EXPECT_EQ(read_file(root / "b/OUT.ENV"), binary_line);
}

// ---- Owner changes that the system refuses -----------------------------------------------------

// In a user namespace that maps only the user's own ids, the file's group is an id the system
// cannot give a file: the run goes on, and the new file gets no more than the old one granted.
TEST(in_place, unmapped_group_in_a_user_namespace) {
  const people who = cast();
  if (!who.privileged) {
    GTEST_SKIP() << "a file of a group the namespace leaves unmapped takes a privileged test "
                    "process to make";
  }
  if (std::system("unshare -r true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "user namespaces cannot be made here";
  }
  fs::path folder = make_scratch_folder();
  write_file(folder / "FOO.ENV", hex_line);
  set_owner(folder / "FOO.ENV", 0, who.team);
  set_mode(folder / "FOO.ENV", 0664);
  start_options options;
  options.wrapper = {"unshare", "-r"};
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, options);
  ASSERT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  struct stat status = status_of(folder / "FOO.ENV");
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The system refuses the old list on the new file where a user it names is one the namespace
// leaves unmapped: the new file keeps none of the folder's default entries, and the list's deny
// stays a deny.
TEST(in_place, access_list_naming_an_unmapped_user) {
  const people who = cast();
  if (!who.privileged) {
    GTEST_SKIP() << "a file of a user the namespace leaves unmapped takes a privileged test "
                    "process to make";
  }
  if (!without_access_lists().empty()) {
    GTEST_SKIP() << without_access_lists();
  }
  if (std::system("unshare -r true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "user namespaces cannot be made here";
  }
  fs::path folder = make_scratch_folder();
  write_file(folder / "FOO.ENV", hex_line);
  set_mode(folder / "FOO.ENV", 0644);
  ASSERT_EQ(std::system(("setfacl -m u:4999:- " + (folder / "FOO.ENV").string() +
                         " && setfacl -d -m u:4998:rw " + folder.string())
                            .c_str()),
            0);
  start_options options;
  options.wrapper = {"unshare", "-r"};
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, options);
  ASSERT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  EXPECT_EQ(status_of(folder / "FOO.ENV").st_mode & 07777, 0600u);
  EXPECT_EQ(access_list_of(folder / "FOO.ENV"), "");
}

// A file directly in the root folder, in a root of a mount namespace's own: the new file is made
// beside it, not in the current folder, as a run killed while it writes shows.
TEST(in_place, file_in_the_root_folder) {
  if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "a root folder of the test's own takes a privileged test process";
  }
  if (!fs::is_symlink("/lib") || !fs::is_symlink("/bin")) {
    GTEST_SKIP() << "the system keeps its programs and libraries outside /usr";
  }
  fs::path root = make_scratch_folder();
  const fs::path program = fs::canonical(FAULT_RUNNER);
  // The root: /usr as the system's, the links that lead into it, the runner's folder, and a
  // current folder below the root.
  const std::string commands =
      "cd " + root.string() + " && mkdir usr sub runner && ln -s usr/bin bin && ln -s usr/lib " +
      "lib && ln -s usr/lib64 lib64 && printf '&H0F,&h3c\\r\\n' > FOO.ENV && unshare -m sh -c " +
      "'mount --bind /usr usr && mount --bind " + program.parent_path().string() +
      " runner && cd sub && exec chroot " + root.string() + " sh -c \"cd /sub && exec /runner/" +
      program.filename().string() + " killed 3 unspool /FOO.ENV\"'";
  int status = std::system(commands.c_str());
  EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 128 + SIGKILL) << status;
  folder_map files = folder_contents(root);
  files.erase("bin");
  files.erase("lib");
  files.erase("lib64");
  auto temporary = files.lower_bound(".spool-");
  ASSERT_TRUE(temporary != files.end() && temporary->first.starts_with(".spool-"))
      << testing::PrintToString(files);
  EXPECT_EQ(temporary->second, binary_line.substr(0, 3));
  files.erase(temporary);
  EXPECT_EQ(files, (folder_map{{"FOO.ENV", hex_line},
                               {"FOO.ORG", hex_line},
                               {"runner/", ""},
                               {"sub/", ""},
                               {"usr/", ""}}));
}

// Where the system makes no hard link, the run goes the way without one: a link call the system
// does not have at all is one such, and a rename onto the reserved .ORG name that fails leaves no
// reservation behind.
TEST(in_place, without_a_second_name) {
  struct second_name_case {
    const char* runner;
    fault_kind kind;
    folder_map left;
  };
  const second_name_case cases[] = {
      {FAULT_RUNNER,
       fault_kind::link_unsupported,
       {{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}},
      {FAULT_RUNNER_ON_FAT, fault_kind::rename_fails, {{"FOO.ENV", hex_line}}},
  };
  for (const second_name_case& test : cases) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    program_run run =
        run_program(test.runner, {name_of(test.kind), "0", "unspool", "FOO.ENV"}, folder);
    EXPECT_EQ(run.status, status_after(properties_of(test.kind), 0)) << name_of(test.kind);
    EXPECT_EQ(folder_contents(folder), test.left) << name_of(test.kind);
  }
}

// The original cannot be opened again under its hard link, which another program has made a
// folder's: the message names that name.
TEST(in_place, original_that_cannot_be_opened_again) {
  const fault_kind kind = fault_kind::saved_name_unreadable;
  fs::path folder = make_scratch_folder();
  write_file(folder / "FOO.ENV", hex_line);
  program_run run = run_program(FAULT_RUNNER, {name_of(kind), "0", "unspool", "FOO.ENV"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, failure(tool::unspool, "cannot-open-original", "FOO.ORG"));
  // The folder is another program's; the original is whole under its name.
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", hex_line}, {"FOO.ORG/", ""}}));
}

// ---- A file system without links ---------------------------------------------------------------

// FAT through FUSE has no links and no rename that refuses to replace, and keeps no permissions:
// the rewrite still takes place, and a second run still stops at the .ORG name.
TEST(fat_file_system, rewrites_in_place_once) {
  if (access("/dev/fuse", R_OK | W_OK) != 0 || !has_command("mkfs.fat") ||
      !has_command("fusefat") || !has_command("fusermount")) {
    GTEST_SKIP() << "a FAT file system cannot be mounted here: it takes /dev/fuse, mkfs.fat "
                    "(Debian's dosfstools) and fusefat";
  }
  fs::path root = make_scratch_folder();
  fs::path image = root / "fat.img";
  fs::path folder = root / "mounted";
  fs::create_directory(folder);
  std::string commands = "truncate -s 8M " + image.string() + " && mkfs.fat " + image.string() +
                         " >/dev/null && fusefat -o rw+ " + image.string() + " " + folder.string() +
                         " >/dev/null 2>&1";
  if (std::system(commands.c_str()) != 0) {
    GTEST_SKIP() << "fusefat cannot mount a FAT image here";
  }
  write_file(folder / "FOO.ENV", hex_line);
  program_run first = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder);
  EXPECT_EQ(first.status, 0) << first.standard_output;
  program_run second = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder);
  EXPECT_EQ(second.standard_output, failure(tool::unspool, "cannot-rename", "FOO.ORG"));
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  // Only expectations above, so that the file system is always unmounted.
  EXPECT_EQ(std::system(("fusermount -u " + folder.string()).c_str()), 0);
}

// ---- Where links are protected -----------------------------------------------------------------

// Links are protected (fs.protected_hardlinks, every distribution's default): a user may not give
// another user's file a hard link, though the folder is the user's own. The original keeps its
// name while the conversion is written, so that a run stopped at any moment leaves it there.
TEST(protected_links, keep_the_original_under_its_name_until_the_end) {
  const people who = cast();
  if (!who.privileged) {
    GTEST_SKIP() << "another user's file takes a privileged test process";
  }
  if (read_file("/proc/sys/fs/protected_hardlinks") != "1\n") {
    GTEST_SKIP() << "links are not protected on this system";
  }
  std::string original;
  while (original.size() < 256 * 1024) {
    original += hex_line + "NAME=PELK\r\n";
  }
  const std::string conversion = reference_conversion(tool::unspool, original);
  // Stopped by a kill or by a failing write, at the start, in the middle and near the end.
  for (fault_kind kind : {fault_kind::killed, fault_kind::write_fails}) {
    for (std::size_t offset : {std::size_t{0}, conversion.size() / 2, conversion.size() - 1}) {
      fs::path folder = folder_for(who);
      if (folder.empty()) {
        GTEST_SKIP() << no_folder_for_others;
      }
      lay_out(who, folder, who.other_user, who.team, 0644, original);
      program_run run =
          run_program(FAULT_RUNNER, {name_of(kind), std::to_string(offset), "unspool", "FOO.ENV"},
                      folder, as_user(who));
      EXPECT_EQ(run.status, status_after(properties_of(kind), offset)) << name_of(kind);
      folder_map files = folder_contents(folder);
      EXPECT_EQ(files["FOO.ENV"], original) << name_of(kind) << " at " << offset;
      EXPECT_FALSE(files.contains("FOO.ORG")) << name_of(kind) << " at " << offset;
      files.erase("FOO.ENV");
      for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(name.starts_with(".spool-") && conversion.starts_with(bytes))
            << name_of(kind) << " at " << offset << " left " << name;
      }
    }
  }
  fs::path folder = folder_for(who);
  lay_out(who, folder, who.other_user, who.team, 0644, original);
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, folder, as_user(who));
  EXPECT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ORG", original}, {"FOO.ENV", conversion}}));
  EXPECT_EQ(static_cast<int>(status_of(folder / "FOO.ORG").st_uid), who.other_user);
  EXPECT_EQ(static_cast<int>(status_of(folder / "FOO.ENV").st_uid), who.user);
}

// ---- A destination the run creates itself ------------------------------------------------------

TEST(new_destination, is_written_whatever_the_umask) {
  const people who = cast();
  for (int mask : {0222, 0277, 002}) {
    fs::path folder = folder_for(who);
    if (folder.empty()) {
      GTEST_SKIP() << no_folder_for_others;
    }
    write_file(folder / "FOO.C", hex_line);
    set_owner(folder, who.user, who.group);
    start_options options = as_user(who);
    options.umask = mask;
    program_run run = run_program(program_of(tool::unspool), {"FOO.C", "out.env"}, folder, options);
    EXPECT_EQ(run.status, 0) << std::oct << mask << " " << run.standard_output;
    EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.C", hex_line}, {"out.env", binary_line}}));
    EXPECT_EQ(status_of(folder / "out.env").st_mode & 0777, 0666u & ~static_cast<mode_t>(mask));
  }
}

// A destination that its group may write, though its owner may not, is no read-only file.
TEST(existing_destination, that_its_group_may_write_is_written) {
  const people who = cast();
  if (!who.privileged) {
    GTEST_SKIP() << "a file of another user takes a privileged test process";
  }
  fs::path folder = folder_for(who);
  if (folder.empty()) {
    GTEST_SKIP() << no_folder_for_others;
  }
  write_file(folder / "FOO.C", hex_line);
  write_file(folder / "OUT.ENV", "older\r\n");
  set_owner(folder / "OUT.ENV", who.other_user, who.team);
  set_mode(folder / "OUT.ENV", 0464);
  program_run run = run_program(program_of(tool::unspool), {"FOO.C", "OUT.ENV"}, folder,
                                as_user(who, {who.team}));
  EXPECT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.C", hex_line}, {"OUT.ENV", binary_line}}));
}

// A path through several folders: the new file is made in the file's own folder, as a run killed
// while it writes shows, and nothing anywhere else.
TEST(in_place, absolute_path_through_several_folders) {
  fs::path root = make_scratch_folder();
  fs::create_directories(root / "a/b");
  fs::create_directory(root / "here");
  const std::string path = (root / "a/b/FOO.ENV").string();
  write_file(path, hex_line);
  program_run killed =
      run_program(FAULT_RUNNER, {name_of(fault_kind::killed), "3", "unspool", path}, root / "here");
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  folder_map files = folder_contents(root);
  auto temporary = files.lower_bound("a/b/.spool-");
  ASSERT_TRUE(temporary != files.end() && temporary->first.starts_with("a/b/.spool-"))
      << testing::PrintToString(files);
  EXPECT_EQ(temporary->second, binary_line.substr(0, 3));
  files.erase(temporary);
  EXPECT_EQ(files, (folder_map{{"a/", ""},
                               {"a/b/", ""},
                               {"a/b/FOO.ENV", hex_line},
                               {"a/b/FOO.ORG", hex_line},
                               {"here/", ""}}));
}

// ---- Signals -----------------------------------------------------------------------------------

// Every signal whose default ends the program, sent just as the new file is made: the run takes
// the set-up back and ends by the signal, and the folder is as it was.
TEST(interrupted_set_up, leaves_the_folder_as_it_was) {
  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    const fault_kind kind = fault_kind::interrupted_in_set_up;
    program_run run = run_program(
        FAULT_RUNNER, {name_of(kind), std::to_string(signal), "unspool", "FOO.ENV"}, folder);
    EXPECT_EQ(run.status, status_after(properties_of(kind), static_cast<std::size_t>(signal)));
#ifndef PROGRAM_EMULATOR // which says on standard error that a signal dumped core
    EXPECT_EQ(run.standard_error, "");
#endif
    EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", hex_line}})) << strsignal(signal);
  }
}

// A signal that the caller ignored when it started the program (a background job of a shell
// without job control ignores SIGINT) stays ignored: the run goes on to its end.
TEST(interrupted_run, by_a_signal_the_caller_ignores_goes_on) {
  struct ignored_case {
    fault_kind kind;
    const char* trap; // the shell's name of the kind's signal
  };
  const ignored_case cases[] = {
      {fault_kind::sigint_in_writing, "INT"},
      {fault_kind::sigterm_in_writing, "TERM"},
      {fault_kind::sighup_in_writing, "HUP"},
  };
  for (const ignored_case& test : cases) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    start_options options;
    options.wrapper = {"sh", "-c", std::string("trap '' ") + test.trap + "; exec \"$0\" \"$@\""};
    program_run run =
        run_program(FAULT_RUNNER, {name_of(test.kind), "3", "unspool", "FOO.ENV"}, folder, options);
    EXPECT_EQ(run.status, 0) << test.trap;
    EXPECT_EQ(folder_contents(folder),
              (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}))
        << test.trap;
  }
}

// A signal the caller blocks, already pending when the program starts, stays blocked: it
// never ends the run, whose status says it converted.
TEST(interrupted_run, by_a_signal_the_caller_holds_back_goes_on) {
#ifdef PROGRAM_EMULATOR
  GTEST_SKIP() << "under an emulator the signal is blocked from the emulator, not the program";
#endif
  if (!has_command("perl")) {
    GTEST_SKIP() << "perl, which starts the program with a signal pending, is not installed";
  }
  for (const char* signal : {"INT", "TERM", "USR1"}) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    // Perl is the program run, so that it is the very process that the signal is pending for
    // when it becomes UNSPOOL: a fork would leave the signal behind.
    const std::string hold_back_and_send =
        std::string("sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIG") + signal +
        ")) or die; kill '" + signal + "', $$; exec @ARGV or die";
    program_run run = run_program(
        "perl", {"-MPOSIX", "-e", hold_back_and_send, program_of(tool::unspool), "FOO.ENV"},
        folder);
    EXPECT_EQ(run.status, 0) << signal;
    EXPECT_EQ(folder_contents(folder),
              (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}))
        << signal;
  }
}

// A size limit is a write error like a full disk, never a signal that ends the run unundone.
TEST(size_limit, is_a_write_error) {
  std::string input;
  while (input.size() < 64 * 1024) {
    input += hex_line;
  }
  const std::string conversion = reference_conversion(tool::unspool, input);
  struct limit_case {
    std::vector<std::string> names;
    std::string reason;
  };
  const limit_case cases[] = {
      {{"FOO.ENV"}, "unspool: FOO.ENV: File too large\n"},
      {{"FOO.ENV", "OUT.ENV"}, "unspool: OUT.ENV: File too large\n"},
  };
  for (const limit_case& test : cases) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", input);
    start_options options;
    options.wrapper = {"sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\""};
    program_run run = run_program(program_of(tool::unspool), test.names, folder, options);
    EXPECT_EQ(run.status, 255) << test.names.size() << " names";
    EXPECT_EQ(run.standard_error, test.reason);
    folder_map files = folder_contents(folder);
    EXPECT_EQ(files["FOO.ENV"], input);
    if (test.names.size() == 1) {
      EXPECT_EQ(files.size(), 1u);
    } else {
      EXPECT_EQ(files.size(), 2u);
      EXPECT_TRUE(conversion.starts_with(files["OUT.ENV"]) && files["OUT.ENV"] != conversion);
    }
  }
}

// Where the system refuses what the new file's access needs, or the old file's access list cannot
// be read, the new file never grants more: it is narrowed, or it goes and the folder is as it was.
TEST(new_file_access, that_cannot_be_set_or_read_grants_nobody_more) {
  struct refused_case {
    fault_kind kind; // which says whether the run converts
    mode_t original_mode;
    mode_t new_mode; // where the run converts
  };
  const refused_case cases[] = {
      // The new file's mode stays what it was made with, which the original does not grant.
      {fault_kind::mode_refused, 0444, 0},
      // The mode's group bits may be an access list's mask, wider than its group entry.
      {fault_kind::access_list_unreadable, 0660, 0600},
  };
  for (const refused_case& test : cases) {
    if (test.kind == fault_kind::access_list_unreadable && !SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES) {
      continue; // no list is read
    }
    const fault_properties& fault = properties_of(test.kind);
    fs::path folder = make_scratch_folder();
    write_file(folder / "FOO.ENV", hex_line);
    set_mode(folder / "FOO.ENV", test.original_mode);
    program_run run =
        run_program(FAULT_RUNNER, {name_of(test.kind), "0", "unspool", "FOO.ENV"}, folder);
    EXPECT_EQ(run.status, status_after(fault, 0)) << fault.name;
    if (fault.ending == fault_ending::refused) {
      EXPECT_EQ(run.standard_output, failure(tool::unspool, "cannot-create", "FOO.ENV"));
      EXPECT_EQ(folder_contents(folder), (folder_map{{"FOO.ENV", hex_line}})) << fault.name;
      continue;
    }
    EXPECT_EQ(folder_contents(folder),
              (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
    EXPECT_EQ(status_of(folder / "FOO.ENV").st_mode & 07777, test.new_mode) << fault.name;
  }
}

// Errors on standard output are ignored: a closed one leaves the status as it is. A destination
// that is a closed pipe is a write error.
TEST(closed_standard_output, does_not_change_the_status) {
  struct closed_output_case {
    std::vector<std::string> arguments;
    int status;
    std::string reason;
  };
  const closed_output_case cases[] = {
      {{}, 1, ""},
      {{"nosuch.x"}, 1, ""},
      {{"FOO.C", "/dev/stdout"}, 255, "unspool: /dev/stdout: Broken pipe\n"},
  };
  for (const closed_output_case& test : cases) {
    fs::path folder = make_scratch_folder();
    std::string input;
    while (input.size() < 1024 * 1024) {
      input += hex_line;
    }
    write_file(folder / "FOO.C", input);
    start_options options;
    options.output_closed = true;
    program_run run = run_program(program_of(tool::unspool), test.arguments, folder, options);
    EXPECT_EQ(run.status, test.status) << testing::PrintToString(test.arguments);
    EXPECT_EQ(run.standard_error, test.reason);
  }
}

} // namespace

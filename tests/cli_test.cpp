// The programs as a user meets them: each case lays out a folder, runs one command line in it,
// and compares the exit status, standard output byte for byte, and every file left behind.
#include "cli_case.h"
#include "harness.h"
#include "processor_paths.h"
#include "run/frame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

void make_read_only(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// --version prints a line of the system's own, which ends as the system's lines do.
#ifdef _WIN32
const std::string line_end = "\r\n";
#else
const std::string line_end = "\n";
#endif

std::vector<cli_case> command_line_cases() {
  const tool u = tool::unspool;
  const tool r = tool::respool;
  const std::string& h = hex_line;
  const std::string& b = binary_line;
  return {
      // Usage and the messages around it.
      {.title = "no_argument_prints_usage",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {},
       .expected_output = usage(u),
       .status = 1,
       .after = {{"FOO.C", h}}},
      {.title = "respool_no_argument_prints_usage",
       .program = r,
       .before = {},
       .arguments = {},
       .expected_output = usage(r),
       .status = 1,
       .after = {}},
      {.title = "missing_source",
       .program = u,
       .before = {},
       .arguments = {"FOO"},
       .expected_output = failure(u, "no-source"),
       .status = 1,
       .after = {}},
      {.title = "respool_missing_source",
       .program = r,
       .before = {},
       .arguments = {"FOO"},
       .expected_output = failure(r, "no-source"),
       .status = 1,
       .after = {}},
      {.title = "missing_env_source_renames_nothing",
       .program = u,
       .before = {{"FOO.ORG", h}},
       .arguments = {"FOO.ENV"},
       .expected_output = failure(u, "no-source"),
       .status = 1,
       .after = {{"FOO.ORG", h}}},
      {.title = "directory_is_no_source",
       .program = u,
       .before = {{"FOO.C/", ""}},
       .arguments = {"FOO.C", "OUT"},
       .expected_output = failure(u, "no-source"),
       .status = 1,
       .after = {{"FOO.C/", ""}}},

      // The options, each only as the one argument; a file of the same name is not read. With
      // another argument they are names like any other.
      {.title = "help_prints_usage",
       .program = u,
       .before = {{"--help.C", h}},
       .arguments = {"--help"},
       .expected_output = usage(u),
       .status = 0,
       .after = {{"--help.C", h}}},
      {.title = "respool_help_prints_usage",
       .program = r,
       .before = {},
       .arguments = {"--help"},
       .expected_output = usage(r),
       .status = 0,
       .after = {}},
      {.title = "version_prints_name_and_version",
       .program = u,
       .before = {{"--version.C", h}},
       .arguments = {"--version"},
       .expected_output = "unspool " SPOOL_VERSION + line_end,
       .status = 0,
       .after = {{"--version.C", h}}},
      {.title = "respool_version_prints_name_and_version",
       .program = r,
       .before = {},
       .arguments = {"--version"},
       .expected_output = "respool " SPOOL_VERSION + line_end,
       .status = 0,
       .after = {}},
      {.title = "help_with_a_destination_is_a_name",
       .program = u,
       .before = {{"--help.C", h}},
       .arguments = {"--help", "OUT.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"--help.C", h}, {"OUT.ENV", b}}},
      {.title = "version_with_a_destination_and_more_is_a_name",
       .program = r,
       .before = {{"--version.C", b}},
       .arguments = {"--version", "OUT.ENV", "--help"},
       .expected_output = "",
       .status = 0,
       .after = {{"--version.C", b}, {"OUT.ENV", "&h0F,&h3C\r\n"}}},
      {.title = "option_as_destination_is_a_name",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "--help"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"--help", b}}},
      {.title = "file_named_help_is_reached_by_its_path",
       .program = u,
       .before = {{"--help.C", h}},
       .arguments = {"./--help"},
       .expected_output = "",
       .status = 0,
       .after = {{"--help.C", h}, {"--help.ENV", b}}},
      // A name that begins like an option is a name: rewritten in place.
      {.title = "name_that_begins_like_an_option_is_a_name",
       .program = u,
       .before = {{"--helpers.ENV", h}},
       .arguments = {"--helpers.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"--helpers.ORG", h}, {"--helpers.ENV", b}}},
      {.title = "option_in_capitals_is_a_name",
       .program = u,
       .before = {},
       .arguments = {"--HELP"},
       .expected_output = failure(u, "no-source"),
       .status = 1,
       .after = {}},
      {.title = "dash_is_a_name",
       .program = u,
       .before = {{"-.C", h}},
       .arguments = {"-"},
       .expected_output = "",
       .status = 0,
       .after = {{"-.C", h}, {"-.ENV", b}}},

      // Naming in the one-argument form.
      {.title = "name_without_extension_reads_c",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"FOO.ENV", b}}},
      {.title = "existing_env_is_overwritten",
       .program = u,
       .before = {{"FOO.C", h}, {"FOO.ENV", "old old old\r\n"}},
       .arguments = {"FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"FOO.ENV", b}}},
      // Longer than the conversion: what is not emptied first would stay after it.
      {.title = "existing_env_longer_than_the_conversion_is_emptied_first",
       .program = u,
       .before = {{"FOO.C", h}, {"FOO.ENV", std::string(4 * b.size(), 'x') + "\r\n"}},
       .arguments = {"FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"FOO.ENV", b}}},
      {.title = "c_source",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"FOO.ENV", b}}},
      {.title = "txt_source",
       .program = u,
       .before = {{"FOO.TXT", h}},
       .arguments = {"FOO.TXT"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.TXT", h}, {"FOO.ENV", b}}},
      {.title = "org_source",
       .program = u,
       .before = {{"FOO.ORG", h}},
       .arguments = {"FOO.ORG"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ORG", h}, {"FOO.ENV", b}}},
      {.title = "env_source_is_rewritten_in_place",
       .program = u,
       .before = {{"FOO.ENV", h}},
       .arguments = {"FOO.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ORG", h}, {"FOO.ENV", b}}},
      {.title = "respool_in_place",
       .program = r,
       .before = {{"FOO.ENV", b}},
       .arguments = {"FOO.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ORG", b}, {"FOO.ENV", "&h0F,&h3C\r\n"}}},
      {.title = "lower_case_env_keeps_its_name",
       .program = u,
       .before = {{"foo.env", h}},
       .arguments = {"foo.env"},
       .expected_output = "",
       .status = 0,
       .after = {{"foo.ORG", h}, {"foo.env", b}}},
      {.title = "mixed_case_env_is_in_place",
       .program = u,
       .before = {{"foo.Env", h}},
       .arguments = {"foo.Env"},
       .expected_output = "",
       .status = 0,
       .after = {{"foo.ORG", h}, {"foo.Env", b}}},
      // The extension runs from the last dot: a backup beside a file has names of its own, and
      // never writes the file it was made from.
      {.title = "extension_runs_from_last_dot",
       .program = u,
       .before = {{"A.B.C", h}},
       .arguments = {"A.B.C"},
       .expected_output = "",
       .status = 0,
       .after = {{"A.B.C", h}, {"A.B.ENV", b}}},
      {.title = "backup_named_env_is_rewritten_in_place",
       .program = u,
       .before = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.BAK.ENV", h}},
       .arguments = {"SETUP.BAK.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.BAK.ORG", h}, {"SETUP.BAK.ENV", b}}},
      {.title = "backup_named_env_with_a_destination_renames_nothing",
       .program = r,
       .before = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.BAK.ENV", b}},
       .arguments = {"SETUP.BAK.ENV", "NEW.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.BAK.ENV", b}, {"NEW.ENV", "&h0F,&h3C\r\n"}}},
      {.title = "backup_of_env_writes_a_name_of_its_own",
       .program = u,
       .before = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.ENV.bak", h}},
       .arguments = {"SETUP.ENV.bak"},
       .expected_output = "",
       .status = 0,
       .after = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.ENV.bak", h}, {"SETUP.ENV.ENV", b}}},
      {.title = "respool_old_env_writes_a_name_of_its_own",
       .program = r,
       .before = {{"SETUP.ENV", "&B1\r\n"}, {"SETUP.ENV.OLD", b}},
       .arguments = {"SETUP.ENV.OLD"},
       .expected_output = "",
       .status = 0,
       .after = {{"SETUP.ENV", "&B1\r\n"},
                 {"SETUP.ENV.OLD", b},
                 {"SETUP.ENV.ENV", "&h0F,&h3C\r\n"}}},
      {.title = "dotted_name_in_a_dotted_folder_is_rewritten_in_place",
       .program = u,
       .before = {{"D.X/A.B.ENV", h}},
       .arguments = {"D.X/A.B.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"D.X/", ""}, {"D.X/A.B.ORG", h}, {"D.X/A.B.ENV", b}}},
      // A name whose only dot leads it is all extension.
      {.title = "leading_dot_alone_is_all_extension",
       .program = u,
       .before = {{".pelk", h}},
       .arguments = {".pelk"},
       .expected_output = "",
       .status = 0,
       .after = {{".pelk", h}, {".ENV", b}}},
      {.title = "dot_in_folder_name_is_no_extension",
       .program = u,
       .before = {{"DIR.X/FOO.C", h}, {"DIR.X/FOO", "not read\r\n"}},
       .arguments = {"DIR.X/FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"DIR.X/", ""},
                 {"DIR.X/FOO", "not read\r\n"},
                 {"DIR.X/FOO.C", h},
                 {"DIR.X/FOO.ENV", b}}},
      {.title = "env_file_in_a_dotted_folder_is_rewritten_in_place",
       .program = u,
       .before = {{".pelk/SETUP.ENV", h}},
       .arguments = {".pelk/SETUP.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{".pelk/", ""}, {".pelk/SETUP.ORG", h}, {".pelk/SETUP.ENV", b}}},
      {.title = "dot_file_named_env_is_rewritten_in_place",
       .program = r,
       .before = {{"sub/.env", b}},
       .arguments = {"sub/.env"},
       .expected_output = "",
       .status = 0,
       .after = {{"sub/", ""}, {"sub/.ORG", b}, {"sub/.env", "&h0F,&h3C\r\n"}}},
      {.title = "current_folder_dot_is_no_extension",
       .program = u,
       .before = {{"FOO.ENV", h}},
       .arguments = {"./FOO.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ORG", h}, {"FOO.ENV", b}}},
      {.title = "parent_folder_dots_are_no_extension",
       .program = u,
       .before = {{"FOO.C", h}, {"sub/", ""}},
       .arguments = {"../FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"FOO.ENV", b}, {"sub/", ""}},
       .working_folder = "sub"},
      {.title = "parent_folder_env_in_place",
       .program = u,
       .before = {{"FOO.ENV", h}, {"sub/", ""}},
       .arguments = {"../FOO.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ORG", h}, {"FOO.ENV", b}, {"sub/", ""}},
       .working_folder = "sub"},

      // Two arguments and more.
      {.title = "two_env_names_rename_nothing",
       .program = u,
       .before = {{"FOO.ENV", h}},
       .arguments = {"FOO.ENV", "BAR.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.ENV", h}, {"BAR.ENV", b}}},
      {.title = "given_destination_name_is_used_as_it_is",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO", "out"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"out", b}}},
      {.title = "third_argument_is_ignored",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "BAR.ENV", "BAZ.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"BAR.ENV", b}}},
      {.title = "long_names_have_no_limit",
       .program = u,
       .before = {{std::string(200, 'L') + ".C", h}},
       .arguments = {std::string(200, 'L')},
       .expected_output = "",
       .status = 0,
       .after = {{std::string(200, 'L') + ".C", h}, {std::string(200, 'L') + ".ENV", b}}},

      {.title = "longest_name_is_rewritten_in_place",
       .program = u,
       .before = {{std::string(251, 'L') + ".ENV", h}},
       .arguments = {std::string(251, 'L') + ".ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{std::string(251, 'L') + ".ORG", h}, {std::string(251, 'L') + ".ENV", b}}},

      // The rename never replaces.
      {.title = "existing_org_stops_the_rename",
       .program = u,
       .before = {{"FOO.ENV", h}, {"FOO.ORG", "older\r\n"}},
       .arguments = {"FOO.ENV"},
       .expected_output = failure(u, "cannot-rename", "FOO.ORG"),
       .status = 1,
       .after = {{"FOO.ENV", h}, {"FOO.ORG", "older\r\n"}}},
      {.title = "respool_existing_org_stops_the_rename",
       .program = r,
       .before = {{"FOO.ENV", b}, {"FOO.ORG", ""}},
       .arguments = {"FOO.ENV"},
       .expected_output = failure(r, "cannot-rename", "FOO.ORG"),
       .status = 1,
       .after = {{"FOO.ENV", b}, {"FOO.ORG", ""}}},
      {.title = "percent_in_a_path_is_text",
       .program = u,
       .before = {{"A%s%d.ENV", h}, {"A%s%d.ORG", ""}},
       .arguments = {"A%s%d.ENV"},
       .expected_output = failure(u, "cannot-rename", "A%s%d.ORG"),
       .status = 1,
       .after = {{"A%s%d.ENV", h}, {"A%s%d.ORG", ""}}},

      // The destination cannot be created.
      {.title = "destination_in_missing_folder",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "NO/OUT.ENV"},
       .expected_output = failure(u, "cannot-create", "NO/OUT.ENV"),
       .status = 1,
       .after = {{"FOO.C", h}}},
      {.title = "destination_is_a_folder",
       .program = u,
       .before = {{"FOO.C", h}, {"OUT/", ""}},
       .arguments = {"FOO.C", "OUT"},
       .expected_output = failure(u, "cannot-create", "OUT"),
       .status = 1,
       .after = {{"FOO.C", h}, {"OUT/", ""}}},
      {.title = "respool_destination_is_a_folder",
       .program = r,
       .before = {{"FOO.C", b}, {"OUT/", ""}},
       .arguments = {"FOO.C", "OUT"},
       .expected_output = failure(r, "cannot-create", "OUT"),
       .status = 1,
       .after = {{"FOO.C", b}, {"OUT/", ""}}},
      {.title = "read_only_destination_is_refused",
       .program = u,
       .before = {{"FOO.C", h}, {"OUT.ENV", "keep\r\n"}},
       .arguments = {"FOO.C", "OUT.ENV"},
       .expected_output = failure(u, "cannot-create", "OUT.ENV"),
       .status = 1,
       .after = {{"FOO.C", h}, {"OUT.ENV", "keep\r\n"}},
       .prepare = [](const fs::path& root) { make_read_only(root / "OUT.ENV"); }},
      {.title = "derived_read_only_destination_is_refused",
       .program = u,
       .before = {{"FOO.C", h}, {"FOO.ENV", "keep\r\n"}},
       .arguments = {"FOO"},
       .expected_output = failure(u, "cannot-create", "FOO.ENV"),
       .status = 1,
       .after = {{"FOO.C", h}, {"FOO.ENV", "keep\r\n"}},
       .prepare = [](const fs::path& root) { make_read_only(root / "FOO.ENV"); }},

      // A destination that is the source is refused before it is emptied.
      {.title = "destination_is_the_source",
       .program = u,
       .before = {{"FOO.ENV", h}},
       .arguments = {"FOO.ENV", "FOO.ENV"},
       .expected_output = failure(u, "cannot-create", "FOO.ENV"),
       .status = 1,
       .after = {{"FOO.ENV", h}}},
      {.title = "destination_is_the_source_by_another_path",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO", "./FOO.C"},
       .expected_output = failure(u, "cannot-create", "./FOO.C"),
       .status = 1,
       .after = {{"FOO.C", h}}},
      {.title = "destination_is_a_hard_link_to_the_source",
       .program = u,
       .before = {{"FOO.ENV", h}},
       .arguments = {"FOO.ENV", "LINK.ENV"},
       .expected_output = failure(u, "cannot-create", "LINK.ENV"),
       .status = 1,
       .after = {{"FOO.ENV", h}, {"LINK.ENV", h}},
       .prepare =
           [](const fs::path& root) { fs::create_hard_link(root / "FOO.ENV", root / "LINK.ENV"); }},

  };
}

#ifndef _WIN32
// Cases of POSIX systems alone: a backslash is part of a name there, and the system has
// symbolic links, /dev/full and files that fail to read.
std::vector<cli_case> posix_cases() {
  const tool u = tool::unspool;
  const tool r = tool::respool;
  const std::string& h = hex_line;
  const std::string& b = binary_line;
  return {
      {.title = "backslash_is_part_of_the_name",
       .program = u,
       .before = {{"DIR.X\\FOO", h}},
       .arguments = {"DIR.X\\FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"DIR.X\\FOO", h}, {"DIR.ENV", b}}},
      // A name that ends in a dot has the extension "." and gets no .C (Windows drops such a dot
      // from every name).
      {.title = "trailing_dot_is_an_extension",
       .program = u,
       .before = {{"FOO.", h}},
       .arguments = {"FOO."},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.", h}, {"FOO.ENV", b}}},
      // A link to a missing file is not followed to make one where it points; a link to an
      // existing file is written through.
      {.title = "destination_is_a_dangling_symlink",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "LINK.ENV"},
       .expected_output = failure(u, "cannot-create", "LINK.ENV"),
       .status = 1,
       .after = {{"FOO.C", h}, {"LINK.ENV", "-> MISSING.ENV"}},
       .prepare =
           [](const fs::path& root) { fs::create_symlink("MISSING.ENV", root / "LINK.ENV"); }},
      {.title = "destination_is_a_symlink_to_another_file",
       .program = u,
       .before = {{"FOO.C", h}, {"REAL.ENV", "older\r\n"}},
       .arguments = {"FOO.C", "LINK.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}, {"LINK.ENV", "-> REAL.ENV"}, {"REAL.ENV", b}},
       .prepare = [](const fs::path& root) { fs::create_symlink("REAL.ENV", root / "LINK.ENV"); }},
      // Only a regular file is rewritten in place: a FIFO would wait for a writer, and a device
      // has no bytes to keep.
      {.title = "fifo_is_not_rewritten_in_place",
       .program = u,
       .before = {},
       .arguments = {"FOO.ENV"},
       .expected_output = failure(u, "cannot-rename", "FOO.ORG"),
       .status = 1,
       .after = {{"FOO.ENV", "(special file)"}},
       .prepare =
           [](const fs::path& root) { ASSERT_EQ(mkfifo((root / "FOO.ENV").c_str(), 0644), 0); }},
      {.title = "device_is_not_rewritten_in_place",
       .program = r,
       .before = {},
       .arguments = {"NULL.ENV"},
       .expected_output = failure(r, "cannot-rename", "NULL.ORG"),
       .status = 1,
       .after = {{"NULL.ENV", "-> /dev/null"}},
       .prepare = [](const fs::path& root) { fs::create_symlink("/dev/null", root / "NULL.ENV"); }},
      // A symbolic link given in place is what is kept: it takes the .ORG name, pointing where it
      // did, its target untouched, and the conversion of the target takes the given name.
      {.title = "symlink_in_place_is_kept_as_the_org",
       .program = u,
       .before = {{"REAL.ENV", h}},
       .arguments = {"LINK.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"REAL.ENV", h}, {"LINK.ORG", "-> REAL.ENV"}, {"LINK.ENV", b}},
       .prepare = [](const fs::path& root) { fs::create_symlink("REAL.ENV", root / "LINK.ENV"); }},
      {.title = "destination_is_a_symlink_to_the_source",
       .program = r,
       .before = {{"FOO.ENV", b}},
       .arguments = {"FOO.ENV", "LINK.ENV"},
       .expected_output = failure(r, "cannot-create", "LINK.ENV"),
       .status = 1,
       .after = {{"FOO.ENV", b}, {"LINK.ENV", "-> FOO.ENV"}},
       .prepare = [](const fs::path& root) { fs::create_symlink("FOO.ENV", root / "LINK.ENV"); }},

      // Standard input has no extension, so it is no source by its name; standard output by its
      // name is written where it points, and shows the conversion, leaving the source as it is.
      {.title = "standard_input_by_its_name_is_no_source",
       .program = u,
       .before = {},
       .arguments = {"/dev/stdin", "OUT.ENV"},
       .expected_output = failure(u, "no-source"),
       .status = 1,
       .after = {}},
      {.title = "standard_output_shows_the_conversion",
       .program = u,
       .before = {{"SETUP.ENV", h}},
       .arguments = {"SETUP.ENV", "/dev/stdout"},
       .expected_output = b,
       .status = 0,
       .after = {{"SETUP.ENV", h}}},

      // Incomplete destinations end with 255.
      {.title = "full_disk",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "/dev/full"},
       .expected_output = "",
       .status = 255,
       .after = {{"FOO.C", h}},
       .expected_error = "unspool: /dev/full: No space left on device\n"},
      {.title = "respool_full_disk",
       .program = r,
       .before = {{"FOO.C", b}},
       .arguments = {"FOO.C", "/dev/full"},
       .expected_output = "",
       .status = 255,
       .after = {{"FOO.C", b}},
       .expected_error = "respool: /dev/full: No space left on device\n"},
      {.title = "read_error_on_the_source",
       .program = u,
       .before = {},
       .arguments = {"MEM.C", "OUT.ENV"},
       .expected_output = "",
       .status = 255,
       .after = {{"MEM.C", "-> /proc/self/mem"}, {"OUT.ENV", ""}},
       .prepare =
           [](const fs::path& root) { fs::create_symlink("/proc/self/mem", root / "MEM.C"); },
       .expected_error = "unspool: MEM.C: Input/output error\n"},
  };
}

#endif

// Conversions, run as IN.C OUT.ENV.
struct conversion_case {
  std::string title;
  tool program;
  std::string input;
  std::string output;
};

std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

std::vector<conversion_case> conversion_cases() {
  const tool u = tool::unspool;
  const tool r = tool::respool;
  using namespace std::string_literals;
  return {
      {"empty_file", u, "", ""},
      {"every_line_once", u, "A\r\n&H1\r\nB\r\n", "A\r\n&b0001\r\nB\r\n"},
      {"last_line_without_line_end", u, "A\r\n&H1", "A\r\n&b0001"},
      {"literal_after_text_is_not_converted", u, "X=&H0F\r\n", "X=&H0F\r\n"},
      {"ampersand_without_marker_is_text", u, "&H0F & 1\r\n", "&b00001111 & 1\r\n"},
      {"prefix_without_digits", u, "&H\r\n", "&b\r\n"},
      {"prefix_at_end_of_file", u, "&h", "&b"},
      {"lone_ampersand_at_end_of_file", u, "A\n&", "A\n&"},
      {"adjacent_literals", u, "&H12&H34\r\n", "&b00010010&b00110100\r\n"},
      {"either_case_of_marker", u, "&h0F,&H10\r\n", "&b00001111,&b00010000\r\n"},
      {"lower_case_digits", u, "&hA5,&Ha5,&H1f\r\n", "&b10100101,&b10100101,&b00011111\r\n"},
      {"single_zero", u, "&H0\r\n", "&b0000\r\n"},
      {"non_digit_ends_literal", u, "&HG1\r\n", "&bG1\r\n"},
      {"end_of_file_ends_literal", u, "&HFF", "&b11111111"},
      {"double_ampersand_line_is_copied", u, "&&H1\r\n", "&&H1\r\n"},
      {"double_ampersand_inside_line", u, "&H1&&H2\r\n", "&b0001&&b0010\r\n"},
      {"binary_line_is_copied", u, "&B0101\r\n", "&B0101\r\n"},
      {"lone_cr_is_no_line_end", u, "&H1\r&H2\rX\r\n", "&b0001\r&b0010\rX\r\n"},
      {"lf_alone_ends_a_line", u, "&H1\n&H2\nX&H3\n", "&b0001\n&b0010\nX&H3\n"},
      {"zero_byte_is_an_ordinary_byte", u, "&H0\0F\r\nX\0Y&H1\r\n"s, "&b0000\0F\r\nX\0Y&H1\r\n"s},
      {"shift_jis_text_passes_unchanged", u, "&H1 \x83\x5c\x83\x5c\r\n\x83\x5c&H1\r\n",
       "&b0001 \x83\x5c\x83\x5c\r\n\x83\x5c&H1\r\n"},
      {"end_of_file_byte_is_ordinary", u, "&H1\x1a&H2\r\n\x1a", "&b0001\x1a&b0010\r\n\x1a"},
      {"long_line_is_processed_whole", u, repeated("&H0F,", 24) + "&H1\r\n",
       repeated("&b00001111,", 24) + "&b0001\r\n"},

      {"respool_whole_groups", r, "&B00001111\r\n", "&h0F\r\n"},
      {"respool_lower_case_marker", r, "&b10100101\r\n", "&hA5\r\n"},
      {"respool_several_literals", r, "&B0001111100111100,&B1111\r\n", "&h1F3C,&hF\r\n"},
      {"respool_single_group", r, "&B0000\r\n", "&h0\r\n"},
      {"respool_prefix_without_digits", r, "&B\r\n", "&h\r\n"},
      {"respool_adjacent_literals", r, "&B0001&B0010\r\n", "&h1&h2\r\n"},
      {"respool_non_digit_ends_literal", r, "&B2\r\n", "&h2\r\n"},
      {"respool_three_digits_keep_the_line_end", r, "&B111\r\n", "&h7\r\n"},
      {"respool_five_digits", r, "&B10000\r\n", "&h10\r\n"},
      {"respool_one_digit_at_end_of_file", r, "&B1", "&h1"},
      {"respool_nine_digits", r, "&B000011111\r\n", "&h01F\r\n"},
      {"respool_short_group_before_text", r, "&B11,&B1 x\r\n", "&h3,&h1 x\r\n"},
      {"respool_hex_line_is_copied", r, "&H0F\r\n", "&H0F\r\n"},
      {"respool_unspool_output_of_ten_literals", r, repeated("&b00001111,", 9) + "&b00001111\r\n",
       repeated("&h0F,", 9) + "&h0F\r\n"},
  };
}

std::vector<cli_case> all_cases() {
  std::vector<cli_case> cases = command_line_cases();
#ifndef _WIN32
  std::vector<cli_case> own_cases = posix_cases();
  cases.insert(cases.end(), own_cases.begin(), own_cases.end());
#endif
  for (const conversion_case& conversion : conversion_cases()) {
    cases.push_back({.title = "convert_" + conversion.title,
                     .program = conversion.program,
                     .before = {{"IN.C", conversion.input}},
                     .arguments = {"IN.C", "OUT.ENV"},
                     .expected_output = "",
                     .status = 0,
                     .after = {{"IN.C", conversion.input}, {"OUT.ENV", conversion.output}}});
  }
  return cases;
}

// Each case runs on every path of the scanner that the processor runs: the programs as built on
// the one they choose, and builds with the path fixed on the others.
TEST(scan_paths, every_path_the_processor_runs_has_its_programs) {
  const std::vector<scan_path> paths = tested_scan_paths();
  ASSERT_FALSE(paths.empty());
  for (scan_path path : paths) {
    for (tool program : {tool::unspool, tool::respool}) {
      EXPECT_TRUE(fs::is_regular_file(program_of(program, path))) << program_of(program, path);
    }
  }
  std::cout << tested_paths_report() << "\n";
}

std::string path_trace(scan_path path) {
  return "on the " + std::string(name_of_path(path)) + " path";
}

class command_line : public testing::TestWithParam<cli_case> {};

TEST_P(command_line, gives_status_output_and_files) {
  for (scan_path path : tested_scan_paths()) {
    SCOPED_TRACE(path_trace(path));
    check(GetParam(), program_of(GetParam().program, path));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, testing::ValuesIn(all_cases()), case_title);

#ifndef _WIN32
// Where the system refuses links, the in-place rewrite takes its other way: every in-place case
// must end the same.
bool is_in_place(const cli_case& test) {
  if (test.arguments.size() != 1 || test.arguments[0].size() < 4) {
    return false;
  }
  std::string extension = test.arguments[0].substr(test.arguments[0].size() - 4);
  for (char& letter : extension) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  }
  return extension == ".ENV";
}

std::vector<cli_case> in_place_cases() {
  std::vector<cli_case> cases;
  for (const cli_case& test : all_cases()) {
    if (is_in_place(test)) {
      cases.push_back(test);
    }
  }
  return cases;
}

// An in-place case run by a build of the programs for a system that does less.
struct in_place_run {
  std::string system;
  std::string unspool;
  std::string respool;
  cli_case test;
};

void PrintTo(const in_place_run& run, std::ostream* stream) {
  *stream << run.test.title << " " << run.system;
}

std::vector<in_place_run> in_place_runs() {
  std::vector<in_place_run> runs;
  for (const cli_case& test : in_place_cases()) {
    runs.push_back({"without_links", UNSPOOL_WITHOUT_LINKS, RESPOOL_WITHOUT_LINKS, test});
    runs.push_back({"on_fat", UNSPOOL_ON_FAT, RESPOOL_ON_FAT, test});
  }
  return runs;
}

class command_line_on_other_systems : public testing::TestWithParam<in_place_run> {};

TEST_P(command_line_on_other_systems, gives_status_output_and_files) {
  const in_place_run& run = GetParam();
  check(run.test, run.test.program == tool::unspool ? run.unspool : run.respool);
}

INSTANTIATE_TEST_SUITE_P(in_place, command_line_on_other_systems,
                         testing::ValuesIn(in_place_runs()),
                         [](const testing::TestParamInfo<in_place_run>& case_info) {
                           return case_info.param.system + "_" + case_info.param.test.title;
                         });
#endif

TEST(in_place, second_run_fails_at_the_rename) {
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.ENV", hex_line);
  ASSERT_EQ(run_program(program_of(tool::unspool), {"FOO.ENV"}, root).status, 0);
  program_run second = run_program(program_of(tool::unspool), {"FOO.ENV"}, root);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.standard_output, failure(tool::unspool, "cannot-rename", "FOO.ORG"));
  EXPECT_EQ(folder_contents(root), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
}

#ifndef _WIN32
// Permissions and owners as POSIX systems have them.
mode_t permissions_of(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(in_place, new_file_keeps_the_permissions_of_the_old) {
  for (mode_t mode : {0600u, 0640u, 0444u, 0755u}) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", hex_line);
    chmod((root / "FOO.ENV").c_str(), mode);
    EXPECT_EQ(run_program(program_of(tool::unspool), {"FOO.ENV"}, root).status, 0);
    EXPECT_EQ(read_file(root / "FOO.ENV"), binary_line);
    EXPECT_EQ(permissions_of(root / "FOO.ENV"), mode) << std::oct << mode;
    EXPECT_EQ(permissions_of(root / "FOO.ORG"), mode) << std::oct << mode;
  }
}

TEST(in_place, new_file_keeps_the_owner_of_the_old) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only a privileged user can give a file to another owner";
  }
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.ENV", hex_line);
  ASSERT_EQ(chown((root / "FOO.ENV").c_str(), 4321, 4322), 0);
  ASSERT_EQ(run_program(program_of(tool::unspool), {"FOO.ENV"}, root).status, 0);
  struct stat status {};
  ASSERT_EQ(stat((root / "FOO.ENV").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
}

TEST(two_arguments, existing_destination_keeps_its_permissions) {
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.C", hex_line);
  write_file(root / "OUT.ENV", "a longer file than the conversion gives\r\n");
  chmod((root / "OUT.ENV").c_str(), 0604);
  ASSERT_EQ(run_program(program_of(tool::unspool), {"FOO.C", "OUT.ENV"}, root).status, 0);
  EXPECT_EQ(read_file(root / "OUT.ENV"), binary_line);
  EXPECT_EQ(permissions_of(root / "OUT.ENV"), 0604u);
}

#endif

// The input is read in blocks; whatever byte of a line or literal a block ends at, the result
// is the same. The padding line puts each byte of the tail in turn at the end of a block.
TEST(block_boundaries, do_not_change_the_result) {
  constexpr std::size_t block = io_block_size;
  struct tail_case {
    tool program;
    std::string input;
    std::string output;
  };
  const tail_case tails[] = {
      {tool::unspool, "&H1F&H2,&x&&H3\n&H\n&x\n&", "&b00011111&b0010,&x&&b0011\n&b\n&x\n&"},
      {tool::respool, "&B11111&B10,&x&&B1\n&B\n&x\n&b1", "&h1F&h2,&x&&h1\n&h\n&x\n&h1"},
  };
  for (scan_path path : tested_scan_paths()) {
    SCOPED_TRACE(path_trace(path));
    for (const tail_case& tail : tails) {
      for (std::size_t offset = 1; offset <= tail.input.size() + 1; ++offset) {
        std::string padding = std::string(block - offset - 1, 'p') + "\n";
        fs::path root = make_scratch_folder();
        write_file(root / "IN.C", padding + tail.input);
        program_run run = run_program(program_of(tail.program, path), {"IN.C", "OUT.ENV"}, root);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(read_file(root / "OUT.ENV") == padding + tail.output) << "offset " << offset;
      }
    }
  }
}

// Processed lines whose literals have 17 to 40 digits, with text between them: the output
// buffer fills up in every state of a line, inside a literal, in its prefix and in the text.
std::string long_literal_lines(char marker, std::string_view digits) {
  std::string text;
  for (std::size_t line = 0; line < 300; ++line) {
    text += std::string("&") + marker;
    for (std::size_t length = 17; length <= 40; ++length) {
      for (std::size_t i = 0; i < length; ++i) {
        text += digits[(line + i * 7) % digits.size()];
      }
      text += line % 2 ? ", " : ",&&" + std::string(1, marker);
    }
    text += "; a comment\r\n";
  }
  return text;
}

struct long_case {
  std::string title;
  tool program;
  std::string input;
};

// Lines and literals longer than a block, so that they cross blocks.
std::vector<long_case> long_cases() {
  const std::size_t digits = 300'001;
  const std::size_t huge = 24 * 1024 * 1024;
  return {
      {"long literal", tool::unspool, "&H" + std::string(digits, 'f') + ",&H1\r\n"},
      {"long binary literal", tool::respool, "&B1" + repeated("0110", digits) + ",&B1\r\n"},
      {"long copied line", tool::unspool, std::string(digits, 'x') + "&H1\r\n&H1"},
      {"long text after a literal", tool::unspool,
       "&H1" + std::string(digits, 'x') + "\r\n&H2 y\r\n"},
      {"many long literals", tool::unspool, long_literal_lines('H', "0123456789ABCDEFabcdef")},
      {"many long binary literals", tool::respool, long_literal_lines('B', "0110100")},
      {"huge literal", tool::unspool, "&H" + std::string(huge, 'a') + "\n&H1"},
      {"huge processed line", tool::unspool, "&H1," + std::string(huge, 'y') + "\n&H2"},
      {"huge copied line", tool::respool, std::string(huge, 'z') + "\n&B1"},
      {"huge binary literal", tool::respool, "&B1" + repeated("0110", huge / 4) + "\n&B1"},
  };
}

// Lines and literals far longer than a block are converted whole, in memory that does not grow
// with them.
TEST(long_input, lines_and_literals_of_any_length) {
  constexpr std::size_t memory_bound_kib = 16 * 1024;
  for (const long_case& test : long_cases()) {
    const std::string conversion = reference_conversion(test.program, test.input);
    for (scan_path path : tested_scan_paths()) {
      SCOPED_TRACE(path_trace(path));
      fs::path root = make_scratch_folder();
      write_file(root / "IN.C", test.input);
      program_run run = run_program(program_of(test.program, path), {"IN.C", "OUT.ENV"}, root);
      EXPECT_EQ(run.status, 0) << test.title;
      EXPECT_TRUE(read_file(root / "OUT.ENV") == conversion) << test.title;
      if (memory_is_measured) {
        EXPECT_LT(run.peak_memory_kib, memory_bound_kib) << test.title;
      }
      fs::remove_all(root);
    }
  }
}

#ifndef _WIN32
// A pipe cannot be read ahead: RESPOOL holds the digits of a literal that crosses a block instead
// of counting them, and both programs convert as they do from a file.
TEST(long_input, from_a_pipe_as_from_a_file) {
  for (const long_case& test : long_cases()) {
    const std::string conversion = reference_conversion(test.program, test.input);
    for (scan_path path : tested_scan_paths()) {
      SCOPED_TRACE(path_trace(path));
      fs::path root = make_scratch_folder();
      write_file(root / "IN.C", test.input);
      // The source is a pipe, named by a link that has an extension.
      fs::create_symlink("/dev/stdin", root / "PIPE.C");
      start_options options;
      options.wrapper = {"sh", "-c", "cat IN.C | \"$0\" \"$@\" PIPE.C OUT.ENV"};
      program_run run = run_program(program_of(test.program, path), {}, root, options);
      EXPECT_EQ(run.status, 0) << test.title;
      EXPECT_EQ(run.standard_error, "") << test.title;
      EXPECT_TRUE(read_file(root / "OUT.ENV") == conversion) << test.title;
      fs::remove_all(root);
    }
  }
}

// The loop the README gives to convert every file of a folder in place, over files with backups
// beside them: every file is rewritten in place and kept as its own .ORG, never written over by
// another's conversion; run again, it changes nothing.
TEST(in_place, loop_over_a_folder_keeps_every_original) {
  const std::string older = "&H1\r\n";
  const std::string older_conversion = "&b0001\r\n";
  fs::path root = make_scratch_folder();
  lay_out(root, {{"SETUP.ENV", hex_line}, {"SETUP.BAK.ENV", older}, {"SETUP.ENV.bak", older}});
  start_options options;
  options.wrapper = {"sh", "-c", "for f in *.ENV; do \"$0\" \"$@\" \"$f\"; echo \" $?\"; done"};
  program_run first = run_program(program_of(tool::unspool), {}, root, options);
  EXPECT_EQ(first.standard_output, " 0\n 0\n");
  const folder_map converted = {{"SETUP.ENV", binary_line},
                                {"SETUP.ORG", hex_line},
                                {"SETUP.BAK.ENV", older_conversion},
                                {"SETUP.BAK.ORG", older},
                                {"SETUP.ENV.bak", older}};
  EXPECT_EQ(folder_contents(root), converted);
  program_run second = run_program(program_of(tool::unspool), {}, root, options);
  EXPECT_EQ(second.standard_output,
            failure(tool::unspool, "cannot-rename", "SETUP.BAK.ORG") + " 1\n" +
                failure(tool::unspool, "cannot-rename", "SETUP.ORG") + " 1\n");
  EXPECT_EQ(folder_contents(root), converted);
}

// A pipe is a source where its name has an extension: a FIFO, or a link to standard input. A
// shell's <(...) is a name without one, and gets .C.
TEST(pipes, are_sources_by_a_name_with_an_extension) {
  struct pipe_case {
    std::string title;
    void (*prepare)(const fs::path& folder) = nullptr;
    std::string shell_command; // runs the program as "$0" "$@", in the folder, IN.C laid out
    int status;
    std::string expected_output;
    folder_map after;
  };
  const std::string& h = hex_line;
  const pipe_case cases[] = {
      {.title = "fifo",
       .prepare =
           [](const fs::path& root) { ASSERT_EQ(mkfifo((root / "in.pipe").c_str(), 0644), 0); },
       .shell_command = "cat IN.C > in.pipe & \"$0\" \"$@\" in.pipe",
       .status = 0,
       .expected_output = "",
       .after = {{"IN.C", h}, {"in.pipe", "(special file)"}, {"in.ENV", binary_line}}},
      {.title = "link_to_standard_input",
       .prepare = [](const fs::path& root) { fs::create_symlink("/dev/stdin", root / "in.pipe"); },
       .shell_command = "cat IN.C | \"$0\" \"$@\" in.pipe",
       .status = 0,
       .expected_output = "",
       .after = {{"IN.C", h}, {"in.pipe", "-> /dev/stdin"}, {"in.ENV", binary_line}}},
      {.title = "process_substitution",
       .shell_command = "exec bash -c '\"$0\" \"$@\" <(cat IN.C) OUT.ENV' \"$0\" \"$@\"",
       .status = 1,
       .expected_output = failure(tool::unspool, "no-source"),
       .after = {{"IN.C", h}}},
  };
  for (const pipe_case& test : cases) {
    fs::path root = make_scratch_folder();
    write_file(root / "IN.C", hex_line);
    if (test.prepare) {
      test.prepare(root);
    }
    start_options options;
    options.wrapper = {"sh", "-c", test.shell_command};
    program_run run = run_program(program_of(tool::unspool), {}, root, options);
    EXPECT_EQ(run.status, test.status) << test.title;
    EXPECT_EQ(run.standard_output, test.expected_output) << test.title;
    EXPECT_EQ(folder_contents(root), test.after) << test.title;
  }
}

// A preview's destination that names standard output is written where standard output points,
// after what is there: never opened again at its start, never emptied.
TEST(previews, to_standard_output_keep_what_it_held) {
  struct preview_case {
    std::string title;
    tool program = tool::unspool;
    std::string shell_command; // runs the program as "$0" "$@", in the folder, SETUP.ENV laid out
    std::string expected_output;
    folder_map after;
  };
  const std::string& h = hex_line;
  const std::string& b = binary_line;
  const std::string respool_line = "&h0F,&h3C\r\n";
  const std::string log = "before\n";
  const preview_case cases[] = {
      {.title = "appended_to_a_file",
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /dev/stdout >> log.txt; echo \"status $?\"",
       .expected_output = "status 0\n",
       .after = {{"SETUP.ENV", h}, {"log.txt", log + b}}},
      {.title = "appended_to_a_file_by_its_descriptor",
       .program = tool::respool,
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /dev/fd/1 >> log.txt",
       .expected_output = "",
       .after = {{"SETUP.ENV", b}, {"log.txt", log + respool_line}}},
      {.title = "appended_to_a_file_by_the_process_s_descriptor",
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /proc/self/fd/1 >> log.txt",
       .expected_output = "",
       .after = {{"SETUP.ENV", h}, {"log.txt", log + b}}},
      {.title = "inside_a_group_of_commands",
       .shell_command = "{ echo A; \"$0\" \"$@\" SETUP.ENV /dev/stdout; echo \"B $?\"; } > out.txt",
       .expected_output = "",
       .after = {{"SETUP.ENV", h}, {"log.txt", log}, {"out.txt", "A\n" + b + "B 0\n"}}},
      {.title = "failing_inside_a_group_of_commands",
       .shell_command = "echo A; \"$0\" \"$@\" NOSUCH.ENV /dev/stdout; echo \"B $?\"",
       .expected_output = "A\n" + failure(tool::unspool, "no-source") + "B 1\n",
       .after = {{"SETUP.ENV", h}, {"log.txt", log}}},
      {.title = "through_a_pipe",
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /dev/stdout | tr 0 o",
       .expected_output = "&boooo1111,&boo1111oo\r\n",
       .after = {{"SETUP.ENV", h}, {"log.txt", log}}},
      // Appended to the source, the destination would grow as it is read: refused, and the
      // message goes where standard output does.
      {.title = "appended_to_the_source_is_refused",
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /dev/stdout >> SETUP.ENV; echo \"status $?\"",
       .expected_output = "status 1\n",
       .after = {{"SETUP.ENV", h + failure(tool::unspool, "cannot-create", "/dev/stdout")},
                 {"log.txt", log}}},
      {.title = "closed_is_no_destination",
       .shell_command = "\"$0\" \"$@\" SETUP.ENV /dev/stdout >&-; echo \"status $?\"",
       .expected_output = "status 1\n",
       .after = {{"SETUP.ENV", h}, {"log.txt", log}}},
  };
  for (const preview_case& test : cases) {
    fs::path root = make_scratch_folder();
    lay_out(root, {{"SETUP.ENV", test.program == tool::unspool ? h : b}, {"log.txt", log}});
    start_options options;
    options.wrapper = {"sh", "-c", test.shell_command};
    program_run run = run_program(program_of(test.program), {}, root, options);
    EXPECT_EQ(run.standard_output, test.expected_output) << test.title;
    EXPECT_EQ(run.standard_error, "") << test.title;
    EXPECT_EQ(folder_contents(root), test.after) << test.title;
  }
}

// From a pipe, which cannot be read ahead, RESPOOL holds the digits of a literal that crosses a
// block. Where memory runs out for them, the destination is incomplete: status 255, and the
// reason on standard error.
TEST(long_input, binary_literal_from_a_pipe_beyond_memory) {
  if (!memory_is_measured) {
    GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
  }
  fs::path root = make_scratch_folder();
  const std::string input = "&B" + std::string(200 * 1024 * 1024, '1') + "\n";
  write_file(root / "IN.C", input);
  start_options options;
  // The source is a pipe, named by a link that has an extension.
  fs::create_symlink("/dev/stdin", root / "PIPE.C");
  options.wrapper = {"sh", "-c", "ulimit -v 100000 && cat IN.C | \"$0\" \"$@\" PIPE.C OUT.ENV"};
  program_run run = run_program(program_of(tool::respool), {}, root, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "respool: PIPE.C: Cannot allocate memory\n");
  EXPECT_EQ(read_file(root / "OUT.ENV"), "&h");
}
#endif

} // namespace

// The programs as a Windows user meets them, beside the in-place transaction of
// transaction_test.cpp: names as DOS had them, names the ANSI code page lacks, paths longer than
// 260 characters and short names; in place, a file's attributes and access list, and runs at the
// same moment.
#include "cli_case.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

namespace fs = std::filesystem;

namespace {

// Cases of Windows alone, as a DOS user met them: names are the same whatever the case of their
// letters, and a backslash separates folders.
std::vector<cli_case> windows_cases() {
  const tool u = tool::unspool;
  const std::string& h = hex_line;
  const std::string& b = binary_line;
  return {
      {.title = "org_of_other_case_stops_the_rename",
       .program = u,
       .before = {{"foo.env", h}, {"FOO.org", "older\r\n"}},
       .arguments = {"foo.env"},
       .expected_output = failure(u, "cannot-rename", "foo.ORG"),
       .status = 1,
       .after = {{"foo.env", h}, {"FOO.org", "older\r\n"}}},
      {.title = "names_of_other_case_are_one_file",
       .program = u,
       .before = {{"SETUP.ENV", h}},
       .arguments = {"SETUP.ENV", "setup.env"},
       .expected_output = failure(u, "cannot-create", "setup.env"),
       .status = 1,
       .after = {{"SETUP.ENV", h}}},
      // The new file takes the place of the old one under the name the old one had.
      {.title = "in_place_by_a_name_of_other_case",
       .program = u,
       .before = {{"SETUP.ENV", h}},
       .arguments = {"setup.env"},
       .expected_output = "",
       .status = 0,
       .after = {{"setup.ORG", h}, {"SETUP.ENV", b}}},
      {.title = "nul_is_a_destination",
       .program = u,
       .before = {{"FOO.C", h}},
       .arguments = {"FOO.C", "NUL"},
       .expected_output = "",
       .status = 0,
       .after = {{"FOO.C", h}}},
      // The extension runs from the last dot of the file's own name: a backup beside a file has
      // names of its own.
      {.title = "backup_named_env_in_a_dotted_folder_is_rewritten_in_place",
       .program = u,
       .before = {{"DIR.X/SETUP.ENV", "&H1\r\n"}, {"DIR.X/SETUP.BAK.ENV", h}},
       .arguments = {"DIR.X\\SETUP.BAK.ENV"},
       .expected_output = "",
       .status = 0,
       .after = {{"DIR.X/", ""},
                 {"DIR.X/SETUP.ENV", "&H1\r\n"},
                 {"DIR.X/SETUP.BAK.ORG", h},
                 {"DIR.X/SETUP.BAK.ENV", b}}},
      {.title = "backup_of_env_by_a_name_of_other_case_writes_its_own",
       .program = u,
       .before = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.ENV.bak", h}},
       .arguments = {"setup.env.bak"},
       .expected_output = "",
       .status = 0,
       .after = {{"SETUP.ENV", "&H1\r\n"}, {"SETUP.ENV.bak", h}, {"setup.env.ENV", b}}},
      {.title = "backslash_separates_folders",
       .program = u,
       .before = {{"DIR.X/FOO.C", h}},
       .arguments = {"DIR.X\\FOO"},
       .expected_output = "",
       .status = 0,
       .after = {{"DIR.X/", ""}, {"DIR.X/FOO.C", h}, {"DIR.X/FOO.ENV", b}}},
  };
}

class command_line : public testing::TestWithParam<cli_case> {};

TEST_P(command_line, gives_status_output_and_files) {
  check(GetParam(), program_of(GetParam().program));
}

INSTANTIATE_TEST_SUITE_P(cases, command_line, testing::ValuesIn(windows_cases()), case_title);

// Names reach the file system as typed, whatever the ANSI code page lacks: the named file is
// converted, and the file a look-alike names is left alone. Messages print names in code page
// 932, a character it lacks as "?".
TEST(names, reach_the_file_system_as_typed) {
  struct name_case {
    std::u8string given;
    std::u8string saved;
    std::u8string look_alike; // a file or a path that a best-fit mapping would make of `given`
    std::string saved_in_message;
  };
  const name_case cases[] = {
      {u8"caf\u00e9.ENV", u8"caf\u00e9.ORG", u8"cafe.ENV", "caf?.ORG"},
      {u8"\uff26\uff2f\uff2f.ENV", u8"\uff26\uff2f\uff2f.ORG", u8"FOO.ENV",
       "\x82\x65\x82\x6e\x82\x6e.ORG"},
      {u8"price\u00a5list.ENV", u8"price\u00a5list.ORG", u8"price/list.ENV", "price?list.ORG"},
      {u8"\u8a2d\u5b9a.ENV", u8"\u8a2d\u5b9a.ORG", u8"", "\x90\xdd\x92\xe8.ORG"},
  };
  for (const name_case& test : cases) {
    fs::path root = make_scratch_folder();
    if (!test.look_alike.empty()) {
      fs::create_directories((root / fs::path(test.look_alike)).parent_path());
      write_file(root / fs::path(test.look_alike), hex_line);
    }
    write_file(root / fs::path(test.given), hex_line);
    const std::string argument(test.given.begin(), test.given.end());
    program_run run = run_program(program_of(tool::unspool), {argument}, root);
    EXPECT_EQ(run.status, 0) << argument;
    EXPECT_EQ(read_file(root / fs::path(test.given)), binary_line) << argument;
    EXPECT_EQ(read_file(root / fs::path(test.saved)), hex_line) << argument;
    if (!test.look_alike.empty()) {
      EXPECT_EQ(read_file(root / fs::path(test.look_alike)), hex_line) << argument;
    }
    // Run again: the .ORG name is taken, and the message names it.
    program_run again = run_program(program_of(tool::unspool), {argument}, root);
    EXPECT_EQ(again.standard_output, failure(tool::unspool, "cannot-rename", test.saved_in_message))
        << argument;
  }
}

// In place, a file keeps its attributes.
TEST(in_place, keeps_the_attributes) {
  for (DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
        DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", hex_line);
    ASSERT_TRUE(SetFileAttributesW((root / "FOO.ENV").c_str(), attributes));
    program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    EXPECT_EQ(run.status, 0) << attributes << ": " << run.standard_output;
    EXPECT_EQ(folder_contents(root), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}))
        << attributes;
    constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const char* name : {"FOO.ENV", "FOO.ORG"}) {
      EXPECT_EQ(GetFileAttributesW((root / name).c_str()) & kept, attributes)
          << name << " " << attributes;
      // Made plain again, so that the folder can go.
      SetFileAttributesW((root / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

// A file whose access list lets only its owner in keeps that list in place, where the system
// keeps access lists.
TEST(in_place, keeps_a_restricted_access_list) {
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.ENV", hex_line);
  // The owner alone may read and write: one entry, and none inherited from the folder.
  EXPLICIT_ACCESS_W owner_only{};
  owner_only.grfAccessPermissions =
      GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES;
  owner_only.grfAccessMode = SET_ACCESS;
  owner_only.grfInheritance = NO_INHERITANCE;
  owner_only.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  owner_only.Trustee.ptstrName = const_cast<wchar_t*>(L"CURRENT_USER");
  PACL list = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &owner_only, nullptr, &list), ERROR_SUCCESS);
  std::wstring name = (root / "FOO.ENV").wstring();
  DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, list, nullptr);
  LocalFree(list);
  auto entries_of = [](const fs::path& path) {
    PACL file_list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring file_name = path.wstring();
    if (GetNamedSecurityInfoW(file_name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &file_list, nullptr, &descriptor) != ERROR_SUCCESS) {
      return -1;
    }
    int count = file_list == nullptr ? -1 : file_list->AceCount;
    LocalFree(descriptor);
    return count;
  };
  if (set != ERROR_SUCCESS || entries_of(root / "FOO.ENV") != 1) {
    GTEST_SKIP() << "the system keeps no access list of this file (error " << set << ")";
  }
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, root);
  EXPECT_EQ(run.status, 0) << run.standard_output;
  EXPECT_EQ(folder_contents(root), (folder_map{{"FOO.ORG", hex_line}, {"FOO.ENV", binary_line}}));
  EXPECT_EQ(entries_of(root / "FOO.ENV"), 1);
}

// The given name is never missing while runs race: exactly one converts, and every other stops at
// the .ORG name.
TEST(in_place, runs_at_the_same_moment_never_miss_the_name) {
  constexpr int runs_at_once = 6;
  std::string original;
  for (int line = 0; line < 2000; ++line) {
    original += line % 2 ? "&H0F,&H" + std::to_string(line) + "\r\n" : "KEY=VALUE\r\n";
  }
  const std::string rename_failure = failure(tool::unspool, "cannot-rename", "FOO.ORG");
  for (int repetition = 0; repetition < 5; ++repetition) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    std::vector<started_program> started;
    for (int run = 0; run < runs_at_once; ++run) {
      started.push_back(start_program(program_of(tool::unspool), {"FOO.ENV"}, root));
    }
    int converted = 0;
    for (const started_program& program : started) {
      program_run run = finish_program(program);
      converted += run.status == 0;
      EXPECT_TRUE(run.status == 0 || run.standard_output == rename_failure) << run.standard_output;
    }
    EXPECT_EQ(converted, 1);
    EXPECT_TRUE(read_file(root / "FOO.ORG") == original);
    EXPECT_TRUE(read_file(root / "FOO.ENV") == reference_conversion(tool::unspool, original));
  }
}

// A path of more than 260 characters works, given whole or from the folder it starts in.
TEST(names, of_any_length) {
  fs::path root = make_scratch_folder();
  const fs::path relative = fs::path(std::string(150, 'd')) / std::string(150, 'e') / "FOO.ENV";
  fs::create_directories((root / relative).parent_path());
  for (const std::string& argument : {(root / relative).string(), relative.string()}) {
    write_file(root / relative, hex_line);
    program_run run = run_program(program_of(tool::unspool), {argument}, root);
    EXPECT_EQ(run.status, 0) << argument.size() << " characters: " << run.standard_output;
    EXPECT_EQ(read_file(root / relative), binary_line) << argument.size() << " characters";
    fs::path saved = (root / relative).replace_extension(".ORG");
    EXPECT_EQ(read_file(saved), hex_line) << argument.size() << " characters";
    fs::remove(saved);
  }
}

// In place through a short name, the names derived are the file's long ones, whose extension
// runs from their last dot: given alone, and in the \\?\ form that a path of more than 260
// characters takes, whose long form comes back with that prefix.
TEST(names, short_name_keeps_the_long_one) {
  const std::string names[][2] = {{"my settings.env", "my settings.ORG"},
                                  {"my.old settings.env", "my.old settings.ORG"}};
  enum class form { alone, prefixed };
  for (form given : {form::alone, form::prefixed}) {
    for (const auto& [name, saved] : names) {
      fs::path root = make_scratch_folder();
      write_file(root / name, hex_line);
      std::wstring full = L"\\\\?\\" + (root / name).wstring();
      std::vector<wchar_t> short_name(full.size() + 1);
      DWORD size =
          GetShortPathNameW(full.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
      if (size == 0 || size >= short_name.size()) {
        GTEST_SKIP() << "the file system gives no short names here";
      }
      const std::wstring short_last = fs::path(short_name.data()).filename().wstring();
      ASSERT_NE(fs::path(short_last).string(), name);
      const std::wstring argument =
          given == form::alone ? short_last : L"\\\\?\\" + (root / short_last).wstring();
      const std::string argument_bytes = fs::path(argument).string();
      program_run run = run_program(program_of(tool::unspool), {argument_bytes}, root);
      EXPECT_EQ(run.status, 0) << argument_bytes;
      EXPECT_EQ(folder_contents(root), (folder_map{{saved, hex_line}, {name, binary_line}}))
          << argument_bytes;
    }
  }
}

} // namespace

// In place on Windows as one transaction: a file another program holds is left as it is before
// anything changes, an argument that is no name reaches no file, a pipe has no bytes to keep, and
// neither a kill nor an interruption by the user ever leaves the given name to part of a
// conversion.
#include "harness_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string utf8_of(std::u8string_view text) {
  return {text.begin(), text.end()};
}

// ---- A file another program holds -------------------------------------------------------------

std::string large_original() {
  std::string original;
  while (original.size() < 24 * 1024 * 1024) {
    original += "&H0F,&H3C,&Ha5,&H7f\r\nNAME=PELK\r\n";
  }
  return original;
}

// The name of the new file a run writes in `root`, once it has one; empty when the run ends first.
fs::path temporary_file_in(const fs::path& root, HANDLE process) {
  for (;;) {
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with(".spool-")) {
        return entry.path();
      }
    }
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
      return {};
    }
  }
}

// The names in a folder, for a message.
std::string names_of(const folder_map& files) {
  std::string names;
  for (const auto& [name, bytes] : files) {
    names += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
  }
  return names;
}

// What the holder ends with.
constexpr int holder_held = 0;
constexpr int holder_refused = 3;

// Waits until the holder says `word` (its output is in text mode), or has ended.
void wait_for_holder(const started_program& holder, const std::string& word) {
  while (read_file(holder.output_folder / "stdout").find(word) == std::string::npos &&
         WaitForSingleObject(reinterpret_cast<HANDLE>(holder.process), 0) == WAIT_TIMEOUT) {
    Sleep(10);
  }
}

// The attributes of the names, read before any is made plain again so that the folder can go:
// two names may share one file.
std::vector<DWORD> marks_of(const fs::path& root, const std::vector<std::string>& names) {
  std::vector<DWORD> marks;
  for (const std::string& name : names) {
    marks.push_back(GetFileAttributesW((root / name).c_str()));
  }
  for (const std::string& name : names) {
    SetFileAttributesW((root / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  return marks;
}

constexpr DWORD all_marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Another program holds a file of the rewrite, as editors, viewers, indexers and virus scanners
// do. One that holds the user's file when the run starts, without letting it be removed, is
// waited for, a few seconds: a short hold ends in the conversion, a long one in the rename
// message with nothing changed. From the set-up on, the run holds the file itself, and the
// system refuses every program that would not let it be removed: neither the .ORG name nor the
// complete new file can then be held against the run. A program that lets everything be holds
// the user's file without stopping anything, but where the system cannot replace a file that
// is open: there the move waits for it, and a long hold ends with the folder as it was. Never is
// anything left behind, and the marks are kept.
TEST(held_file, is_waited_for_and_never_leaves_anything_behind) {
  enum class outcome { converted, untouched, either };
  struct held_case {
    std::string title;
    std::string name;    // FOO.ENV, FOO.ORG, or "new" for the complete new file
    std::string sharing; // fopen, read or all, as the holder takes them
    int milliseconds;
    bool before_the_run; // held when the run starts, else from the moment the new file is made
    outcome expected;
    int holder_status;
  };
  const held_case cases[] = {
      {"FOO.ENV through fopen before the run, briefly", "FOO.ENV", "fopen", 500, true,
       outcome::converted, holder_held},
      {"FOO.ENV through fopen before the run, for long", "FOO.ENV", "fopen", 12000, true,
       outcome::untouched, holder_held},
      {"FOO.ENV for reading alone before the run, briefly", "FOO.ENV", "read", 500, true,
       outcome::converted, holder_held},
      {"FOO.ENV for reading alone before the run, for long", "FOO.ENV", "read", 12000, true,
       outcome::untouched, holder_held},
      {"FOO.ENV through fopen during the run", "FOO.ENV", "fopen", 5000, false, outcome::converted,
       holder_refused},
      {"FOO.ENV for reading alone during the run", "FOO.ENV", "read", 5000, false,
       outcome::converted, holder_refused},
      {"FOO.ORG through fopen during the run", "FOO.ORG", "fopen", 5000, false, outcome::converted,
       holder_refused},
      {"FOO.ORG for reading alone during the run", "FOO.ORG", "read", 5000, false,
       outcome::converted, holder_refused},
      {"the new file through fopen once complete", "new", "fopen", 5000, false, outcome::converted,
       holder_refused},
      {"the new file for reading alone once complete", "new", "read", 5000, false,
       outcome::converted, holder_refused},
      {"FOO.ENV letting everything be, during the run, briefly", "FOO.ENV", "all", 500, false,
       outcome::converted, holder_held},
      {"FOO.ENV letting everything be, during the run, for long", "FOO.ENV", "all", 5000, false,
       outcome::either, holder_held},
  };
  // A hold "for long" outlasts the run's wait by far, however long a loaded machine takes to
  // start the run after the holder has the file.
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  for (const held_case& test : cases) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    ASSERT_TRUE(SetFileAttributesW((root / "FOO.ENV").c_str(), all_marks));
    std::vector<std::string> holder_arguments = {native_path(root.string().c_str()), test.name,
                                                 test.sharing, std::to_string(test.milliseconds)};
    if (!test.before_the_run) {
      holder_arguments.push_back(std::to_string(test.name == "new" ? conversion.size() : 0));
    }
    started_program holder = start_program(native_path(HOLDER), holder_arguments, root);
    wait_for_holder(holder, test.before_the_run ? "held" : "ready");
    program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    program_run held = finish_program(holder);
    std::vector<DWORD> marks = marks_of(root, {"FOO.ENV", "FOO.ORG"});
    folder_map files = folder_contents(root);
    const bool converted = run.status == 0 && run.standard_output.empty() &&
                           files == folder_map{{"FOO.ORG", original}, {"FOO.ENV", conversion}} &&
                           (marks[0] & all_marks) == all_marks &&
                           (marks[1] & all_marks) == all_marks;
    // Stopped at the set-up with the message, or at the move with the system's reason.
    const bool untouched =
        files == folder_map{{"FOO.ENV", original}} && (marks[0] & all_marks) == all_marks &&
        ((run.status == 1 &&
          run.standard_output == failure(tool::unspool, "cannot-rename", "FOO.ORG")) ||
         (run.status == 255 && test.expected == outcome::either));
    EXPECT_TRUE(test.expected == outcome::converted   ? converted
                : test.expected == outcome::untouched ? untouched
                                                      : converted || untouched)
        << test.title << ": status " << run.status << ", " << run.standard_error << ","
        << names_of(files) << ", marks " << std::hex << marks[0] << " " << marks[1];
    EXPECT_EQ(held.status, test.holder_status) << test.title;
    std::cout << test.title << ": " << (converted ? "converted" : "nothing changed")
              << (held.status == holder_refused ? ", the holder refused" : "") << "\n";
    fs::remove_all(root);
  }
}

// ---- Arguments that are no names --------------------------------------------------------------

// Half of a surrogate pair is no character: an argument with one names no file, not the file
// whose name has U+FFFD in its place. A source is then missing, and a destination cannot be
// made; the message prints the half as "?".
TEST(unpaired_surrogate, names_no_file) {
  struct unpaired_case {
    std::string title;
    std::wstring arguments;
    folder_map files; // before the run, and after it
    std::string message;
    std::string message_path;
  };
  const std::string look_alike_env = utf8_of(u8"FOO\uFFFD.ENV");
  const unpaired_case cases[] = {
      {.title = "in place, high half",
       .arguments = L"FOO\xD800.ENV",
       .files = {{look_alike_env, hex_line}},
       .message = "no-source",
       .message_path = ""},
      {.title = "in place, low half first",
       .arguments = L"\xDC00"
                    L"FOO.ENV",
       .files = {{utf8_of(u8"\uFFFDFOO.ENV"), hex_line}},
       .message = "no-source",
       .message_path = ""},
      {.title = "in place, two high halves",
       .arguments = L"FOO\xD800\xD800.ENV",
       .files = {{utf8_of(u8"FOO\uFFFD\uFFFD.ENV"), hex_line}},
       .message = "no-source",
       .message_path = ""},
      {.title = "source of a second file",
       .arguments = L"FOO\xD800.C OUT.ENV",
       .files = {{utf8_of(u8"FOO\uFFFD.C"), hex_line}},
       .message = "no-source",
       .message_path = ""},
      {.title = "destination",
       .arguments = L"FOO.C OUT\xDBFF.ENV",
       .files = {{"FOO.C", hex_line}, {utf8_of(u8"OUT\uFFFD.ENV"), "kept"}},
       .message = "cannot-create",
       .message_path = "OUT?.ENV"},
  };
  for (const unpaired_case& test : cases) {
    fs::path root = make_scratch_folder();
    for (const auto& [name, bytes] : test.files) {
      write_file(root / fs::path(std::u8string(name.begin(), name.end())), bytes);
    }
    program_run run = finish_program(
        start_with_command_line(program_of(tool::unspool), L"unspool.exe " + test.arguments, root));
    EXPECT_EQ(run.status, 1) << test.title;
    EXPECT_EQ(run.standard_output, failure(tool::unspool, test.message, test.message_path))
        << test.title;
    EXPECT_EQ(folder_contents(root), test.files) << test.title;
  }
}

// ---- What is no file --------------------------------------------------------------------------

// A pipe has no bytes to keep under its saved name: in place, it is refused as a name that cannot
// get one.
TEST(in_place, of_a_pipe_is_refused) {
  const std::string name = "\\\\.\\pipe\\spool-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring pipe_name = fs::path(name + ".ENV").wstring();
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  program_run run = run_program(program_of(tool::unspool), {name + ".ENV"}, make_scratch_folder());
  CloseHandle(pipe);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.standard_output, failure(tool::unspool, "cannot-rename", name + ".ORG"));
}

// ---- Runs that end before their time ----------------------------------------------------------

// How long a whole run on `original` takes here, so that the moments a run is ended at are
// spread over one.
long run_time_in_milliseconds(const std::string& original) {
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.ENV", original);
  auto start = std::chrono::steady_clock::now();
  program_run run = run_program(program_of(tool::unspool), {"FOO.ENV"}, root);
  auto run_time = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(run.status, 0) << run.standard_output;
  fs::remove_all(root);
  return static_cast<long>(run_time.count());
}

// Moments to end a run at, in milliseconds after its start, drawn from a window that closes in
// on the part of the run a test is about: a moment that came too early moves the window's start
// up to it, one that came too late its end down.
struct moment_window {
  long earliest;
  long latest;
  std::mt19937 generator{7};

  long next() { return std::uniform_int_distribution<long>(earliest, latest)(generator); }
};

bool has_temporary_file(const folder_map& files) {
  for (const auto& [name, bytes] : files) {
    if (name.starts_with(".spool-")) {
      return true;
    }
  }
  return false;
}

// Killed at any moment, with no chance to take anything back, a run leaves the given name to the
// original or to the whole conversion, never to a part; the .ORG name, where it stays, names the
// original.
TEST(killed_run, leaves_the_original_or_the_whole_conversion) {
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  moment_window window{0, run_time_in_milliseconds(original)};
  constexpr int kills = 12;
  int while_writing = 0;
  for (int kill = 0; kill < kills; ++kill) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    started_program program = start_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    const long moment = window.next();
    Sleep(static_cast<DWORD>(moment));
    constexpr UINT killed_status = 99;
    TerminateProcess(reinterpret_cast<HANDLE>(program.process), killed_status);
    program_run run = finish_program(program);
    folder_map files = folder_contents(root);
    EXPECT_TRUE(files["FOO.ENV"] == original || files["FOO.ENV"] == conversion) << "kill " << kill;
    if (files.contains("FOO.ORG")) {
      EXPECT_TRUE(files["FOO.ORG"] == original) << "kill " << kill;
    }
    if (run.status != killed_status) {
      window.latest = moment; // the run had ended
    } else if (has_temporary_file(files)) {
      ++while_writing;
    } else {
      window.earliest = moment; // before the new file was made
    }
    fs::remove_all(root);
  }
  // Kills that all came before or after the conversion would leave the transaction untried.
  EXPECT_GT(while_writing, 0) << "no kill came while the new file was written";
  std::cout << "killed runs: " << kills << ", " << while_writing
            << " of them while the new file was written, all held\n";
}

// Whether the system replaces a file marked read-only in one move that ignores the mark, as the
// programs ask it to; where it cannot, they lift the mark for the move.
bool replaces_read_only_files() {
  fs::path root = make_scratch_folder();
  write_file(root / "from", "");
  write_file(root / "to", "");
  SetFileAttributesW((root / "to").c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE from = CreateFileW((root / "from").c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::wstring to = (root / "to").wstring();
  std::vector<std::byte> rename(offsetof(FILE_RENAME_INFO, FileName) +
                                (to.size() + 1) * sizeof(wchar_t));
  const DWORD replace_ignoring_read_only = 0x41;
  std::memcpy(rename.data(), &replace_ignoring_read_only, sizeof replace_ignoring_read_only);
  const DWORD name_length = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(rename.data() + offsetof(FILE_RENAME_INFO, FileNameLength), &name_length,
              sizeof name_length);
  std::memcpy(rename.data() + offsetof(FILE_RENAME_INFO, FileName), to.c_str(),
              (to.size() + 1) * sizeof(wchar_t));
  bool replaced = SetFileInformationByHandle(from, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22),
                                             rename.data(), static_cast<DWORD>(rename.size()));
  CloseHandle(from);
  SetFileAttributesW((root / "to").c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(root);
  return replaced;
}

// Killed the moment the new file has taken the given name, a run leaves it there with the
// original's marks: it has them before it has the name. The original keeps its own, but where
// the system lifts read-only for the move: a kill can come before it is put back.
TEST(killed_run, right_after_the_move_leaves_the_new_file_its_marks) {
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  const bool nothing_lifted = replaces_read_only_files();
  constexpr int kills = 6;
  int after_the_move = 0;
  int saved_name_lifted = 0;
  for (int kill = 0; kill < kills; ++kill) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    ASSERT_TRUE(SetFileAttributesW((root / "FOO.ENV").c_str(), all_marks));
    started_program program = start_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    HANDLE process = reinterpret_cast<HANDLE>(program.process);
    fs::path temporary = temporary_file_in(root, process);
    while (!temporary.empty() && GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    }
    TerminateProcess(process, 99);
    program_run run = finish_program(program);
    DWORD given = GetFileAttributesW((root / "FOO.ENV").c_str());
    DWORD saved = GetFileAttributesW((root / "FOO.ORG").c_str());
    for (const wchar_t* name : {L"FOO.ENV", L"FOO.ORG"}) {
      SetFileAttributesW((root / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    folder_map files = folder_contents(root);
    fs::remove_all(root);
    if (files["FOO.ENV"] != conversion) {
      continue; // the kill came before the move: the other tests are about that
    }
    ++after_the_move;
    EXPECT_EQ(given & all_marks, all_marks) << "kill " << kill << ", status " << run.status;
    const DWORD kept = nothing_lifted ? all_marks : all_marks & ~DWORD{FILE_ATTRIBUTE_READONLY};
    EXPECT_EQ(saved & kept, kept) << "kill " << kill << ", status " << run.status;
    saved_name_lifted += (saved & FILE_ATTRIBUTE_READONLY) == 0;
  }
  EXPECT_GT(after_the_move, 0) << "no kill came after the move";
  std::cout << "killed runs: " << kills << ", " << after_the_move << " of them after the move, "
            << saved_name_lifted << " with the .ORG file's read-only mark still lifted"
            << (nothing_lifted ? "" : " (this system lifts it for the move)") << "\n";
}

// While another program holds the file for a moment, letting everything be, a system that
// cannot replace a file that is open tries the move again and again: the original's read-only
// mark is lifted for each try alone, never across the wait, so that a run ended by force then
// leaves it marked. Once the file is let go, the move is made.
TEST(held_at_the_move, keeps_the_original_read_only_between_tries) {
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  fs::path root = make_scratch_folder();
  write_file(root / "FOO.ENV", original);
  ASSERT_TRUE(SetFileAttributesW((root / "FOO.ENV").c_str(), FILE_ATTRIBUTE_READONLY));
  started_program program = start_program(program_of(tool::unspool), {"FOO.ENV"}, root);
  HANDLE process = reinterpret_cast<HANDLE>(program.process);
  ASSERT_FALSE(temporary_file_in(root, process).empty()) << "the run ended before it wrote";
  // Only a program that lets the file be removed gets it while the run holds it.
  HANDLE holder = CreateFileW((root / "FOO.ORG").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  // Looked at for a quarter of a second once the conversion is done, the time of 25 tries.
  int looks = 0;
  int lifted = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && fs::exists(root / "FOO.ENV")) {
    // The new file is complete once its size is the conversion's.
    std::error_code error;
    bool complete = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      complete |= entry.path().filename().string().starts_with(".spool-") &&
                  entry.file_size(error) == conversion.size();
    }
    if (complete) {
      break;
    }
  }
  auto looking_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (std::chrono::steady_clock::now() < looking_until) {
    DWORD attributes = GetFileAttributesW((root / "FOO.ORG").c_str());
    ++looks;
    lifted += attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  }
  CloseHandle(holder);
  program_run run = finish_program(program);
  DWORD given = GetFileAttributesW((root / "FOO.ENV").c_str());
  DWORD saved = GetFileAttributesW((root / "FOO.ORG").c_str());
  for (const wchar_t* name : {L"FOO.ENV", L"FOO.ORG"}) {
    SetFileAttributesW((root / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(run.status, 0) << run.standard_output << run.standard_error;
  EXPECT_EQ(folder_contents(root), (folder_map{{"FOO.ORG", original}, {"FOO.ENV", conversion}}));
  EXPECT_NE(given & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(saved & FILE_ATTRIBUTE_READONLY, 0u);
  // A mark lifted across the waits would be seen lifted nearly every time.
  EXPECT_LT(lifted * 4, looks) << lifted << " of " << looks << " looks saw the mark lifted";
  std::cout << "the original looked at " << looks << " times while held, " << lifted
            << " of them with its mark lifted\n";
}

// Whether the system is Wine, whose ntdll says so.
bool is_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Ctrl-C and Ctrl-Break reach the programs of the console this test makes, the test itself
// included, which goes on.
BOOL WINAPI go_on(DWORD /*event*/) {
  return TRUE;
}

struct interruption_case {
  std::string title;
  DWORD event;
  DWORD attributes;
  bool ignored_by_caller;
};

void PrintTo(const interruption_case& test, std::ostream* stream) {
  *stream << test.title;
}

// The console is the test's own, so that its events reach no program but the test's.
bool make_own_console() {
  FreeConsole();
  return AllocConsole() && SetConsoleCtrlHandler(go_on, TRUE);
}

void leave_own_console() {
  SetConsoleCtrlHandler(go_on, FALSE);
  FreeConsole();
}

// A test of interruptions, in a console of its own that Ctrl-C reaches.
template <class test_base>
class with_own_console : public test_base {
protected:
  void SetUp() override {
    if (!make_own_console()) {
      GTEST_SKIP() << "no console can be made here: error " << GetLastError();
    }
  }

  void TearDown() override { leave_own_console(); }
};

class interrupted_run : public with_own_console<testing::TestWithParam<interruption_case>> {};

// Whether the run in `root` is seen writing its new file, and far from done: the .ORG name made
// and the new file at less than half of its `bytes`, waited for until then or until the run
// ends. From there the rest of the write takes far longer than an interruption takes to arrive.
bool seen_writing(const fs::path& root, std::uintmax_t bytes, HANDLE process) {
  fs::path temporary = temporary_file_in(root, process);
  std::error_code error;
  std::uintmax_t written = temporary.empty() ? bytes : fs::file_size(temporary, error);
  return !error && written < bytes / 2 && fs::exists(root / "FOO.ORG");
}

// Interrupted by the user at any moment, a run undoes what it made: the folder is as it was,
// or, where the interruption came as the new file took its name, the rewrite is whole. One that
// comes while the new file is written, as seen from here, is always undone. A read-only mark is
// never lost. A caller that started the program with Ctrl-C ignored has it ignored throughout.
TEST_P(interrupted_run, takes_back_the_rewrite) {
  const interruption_case& test = GetParam();
  if (test.ignored_by_caller && is_wine()) {
    GTEST_SKIP() << "under Wine a program started with Ctrl-C ignored never gets it, whatever it "
                    "does: the run would say nothing of the program";
  }
  if (!GenerateConsoleCtrlEvent(test.event, 0)) {
    GTEST_SKIP() << "the system cannot send this event to the programs of a console: error "
                 << GetLastError();
  }
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  const folder_map untouched = {{"FOO.ENV", original}};
  const folder_map rewritten = {{"FOO.ORG", original}, {"FOO.ENV", conversion}};
  moment_window window{0, run_time_in_milliseconds(original)};
  constexpr int interruptions = 10;
  int during_rewrite = 0; // sent once the .ORG name was made, before the program ended
  int taken_back = 0;     // and the folder is as it was
  for (int interruption = 0; interruption < interruptions; ++interruption) {
    // Every third is sent at a moment seen from here, the rest at moments of a window that
    // closes in on the rewrite.
    const bool while_writing = interruption % 3 == 2;
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    ASSERT_TRUE(SetFileAttributesW((root / "FOO.ENV").c_str(), test.attributes));
    if (test.ignored_by_caller) {
      SetConsoleCtrlHandler(nullptr, TRUE); // inherited by the program
    }
    started_program program = start_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    if (test.ignored_by_caller) {
      SetConsoleCtrlHandler(nullptr, FALSE);
    }
    const long moment = window.next();
    bool seen = false;
    if (while_writing) {
      seen = seen_writing(root, conversion.size(), reinterpret_cast<HANDLE>(program.process));
    } else {
      Sleep(static_cast<DWORD>(moment));
    }
    bool saved = fs::exists(root / "FOO.ORG");
    bool running =
        WaitForSingleObject(reinterpret_cast<HANDLE>(program.process), 0) == WAIT_TIMEOUT;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(test.event, 0)) << "error " << GetLastError();
    program_run run = finish_program(program);
    // Read before the folder map, which cannot say them, all of them before any is made plain
    // again (so that the folder can go), since two names may share one file.
    const char* const names[] = {"FOO.ENV", "FOO.ORG"};
    DWORD attributes[std::size(names)];
    for (std::size_t at = 0; at < std::size(names); ++at) {
      attributes[at] = GetFileAttributesW((root / names[at]).c_str());
    }
    for (std::size_t at = 0; at < std::size(names); ++at) {
      if (attributes[at] != INVALID_FILE_ATTRIBUTES) {
        EXPECT_EQ(attributes[at] & FILE_ATTRIBUTE_READONLY,
                  test.attributes & FILE_ATTRIBUTE_READONLY)
            << "interruption " << interruption << ": " << names[at];
        SetFileAttributesW((root / names[at]).c_str(), FILE_ATTRIBUTE_NORMAL);
      }
    }
    folder_map files = folder_contents(root);
    fs::remove_all(root);
    if (while_writing) {
      EXPECT_TRUE(seen) << "interruption " << interruption << ": the new file was written "
                        << "before it could be seen";
    } else if (running && !saved) {
      window.earliest = moment;
    } else if (!running || (!test.ignored_by_caller && files == rewritten)) {
      window.latest = moment;
    }
    during_rewrite += running && saved;
    if (test.ignored_by_caller) {
      EXPECT_EQ(run.status, 0) << "interruption " << interruption;
      EXPECT_TRUE(files == rewritten) << "interruption " << interruption;
      continue;
    }
    // A run that ends by the interruption has taken everything back; once the new file has the
    // name, the run has converted and says so.
    bool finished = run.status == 0 && files == rewritten;
    bool interrupted = run.status == static_cast<int>(STATUS_CONTROL_C_EXIT) && files == untouched;
    // Before the program has its handler, the system's own ends it, Wine's with the status 0.
    bool ended_before_the_rewrite = !saved && run.status == 0 && files == untouched;
    if (seen) {
      EXPECT_TRUE(interrupted) << "interruption " << interruption << " while writing: status "
                               << std::hex << run.status << std::dec << "," << names_of(files);
    } else {
      EXPECT_TRUE(finished || interrupted || ended_before_the_rewrite)
          << "interruption " << interruption << ": status " << std::hex << run.status << std::dec
          << "," << names_of(files);
    }
    taken_back += saved && files == untouched;
  }
  std::cout << test.title << ": " << interruptions << " interruptions, " << during_rewrite
            << " during the rewrite, " << taken_back << " undone\n";
}

INSTANTIATE_TEST_SUITE_P(
    cases, interrupted_run,
    testing::Values(interruption_case{"ctrl_c", CTRL_C_EVENT, FILE_ATTRIBUTE_NORMAL, false},
                    interruption_case{"ctrl_break", CTRL_BREAK_EVENT, FILE_ATTRIBUTE_NORMAL, false},
                    interruption_case{"ctrl_c_read_only_file", CTRL_C_EVENT,
                                      FILE_ATTRIBUTE_READONLY, false},
                    interruption_case{"ctrl_c_ignored_by_the_caller", CTRL_C_EVENT,
                                      FILE_ATTRIBUTE_NORMAL, true}),
    [](const testing::TestParamInfo<interruption_case>& case_info) {
      return case_info.param.title;
    });

// Whether the run's new file has reached `bytes`, waited for until then or until the run ends.
bool new_file_completes(const fs::path& root, std::uintmax_t bytes, HANDLE process) {
  while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
      if (entry.path().filename().string().starts_with(".spool-") &&
          entry.file_size(error) == bytes && !error) {
        return true;
      }
    }
  }
  return false;
}

class interrupted_at_the_flush : public with_own_console<testing::Test> {};

// Interrupted once the new file is complete, while it is flushed to the disk, a run is taken
// back: the note of the interruption is read right before the commit, however late the handler
// gets the lock. One that comes after the commit leaves the whole conversion, with status 0.
TEST_F(interrupted_at_the_flush, is_taken_back) {
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    GTEST_SKIP() << "the system cannot send Ctrl-C to the programs of a console: error "
                 << GetLastError();
  }
  const std::string original = large_original();
  const std::string conversion = reference_conversion(tool::unspool, original);
  const folder_map untouched = {{"FOO.ENV", original}};
  const folder_map rewritten = {{"FOO.ORG", original}, {"FOO.ENV", conversion}};
  constexpr int interruptions = 6;
  int taken_back = 0;
  for (int interruption = 0; interruption < interruptions; ++interruption) {
    fs::path root = make_scratch_folder();
    write_file(root / "FOO.ENV", original);
    started_program program = start_program(program_of(tool::unspool), {"FOO.ENV"}, root);
    bool complete =
        new_file_completes(root, conversion.size(), reinterpret_cast<HANDLE>(program.process));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    program_run run = finish_program(program);
    folder_map files = folder_contents(root);
    fs::remove_all(root);
    EXPECT_TRUE(complete) << "interruption " << interruption << ": the run ended first";
    bool interrupted = run.status == static_cast<int>(STATUS_CONTROL_C_EXIT) && files == untouched;
    bool finished = run.status == 0 && files == rewritten;
    EXPECT_TRUE(interrupted || finished)
        << "interruption " << interruption << ": status " << std::hex << run.status << std::dec
        << "," << names_of(files) << " " << run.standard_error;
    taken_back += interrupted;
  }
  // The handler's thread may start late (Wine starts it once the flush returns) and lose the race
  // for the lock now and then; without the note read before the commit it loses it nearly always.
  EXPECT_GE(2 * taken_back, interruptions) << "interruptions at the flush were lost";
  std::cout << "interrupted at the flush: " << interruptions << " runs, " << taken_back
            << " undone\n";
}

} // namespace

// Running programs on Windows.
#include "harness_windows.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// One argument as the runtime's command-line parser reads it back: in double quotes, with the
// backslashes before a quote doubled and the quote escaped.
std::string quoted(const std::string& argument) {
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (char byte : argument) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    text.append(byte == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += byte;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// A cross build names its files by the build machine's paths; under Wine, that machine's root
// is the drive Z:.
std::string native_path(const char* path) {
  std::string native = path;
  if (native.starts_with('/')) {
    native = "Z:" + native;
    for (char& letter : native) {
      letter = letter == '/' ? '\\' : letter;
    }
  }
  return native;
}

started_program start_program(const std::string& program, const std::vector<std::string>& arguments,
                              const fs::path& folder, const start_gate* /*gate*/) {
  // No gate can be made here (make_gate is POSIX-only), so there is none to wait for.
  // Arguments are UTF-8, and reach the program in UTF-16, as a user's typed names do.
  std::string command_line = quoted(program);
  for (const std::string& argument : arguments) {
    command_line += " " + quoted(argument);
  }
  return start_with_command_line(
      program, fs::path(std::u8string(command_line.begin(), command_line.end())).wstring(), folder);
}

started_program start_with_command_line(const std::string& program, std::wstring command_line,
                                        const fs::path& folder) {
  fs::path output_folder = make_scratch_folder();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable_file(output_folder / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable_file(output_folder / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  std::wstring folder_name = folder.wstring();
  std::wstring program_name = fs::path(program).wstring();
  // A start that fails is tried again: it says nothing of the program, and under Wine a start
  // fails now and then.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = CreateProcessW(program_name.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, folder_name.c_str(), &startup, &process);
  }
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) {
    write_file(output_folder / "stderr",
               "could not start the program: error " + std::to_string(GetLastError()));
    return {-1, output_folder};
  }
  CloseHandle(process.hThread);
  return {reinterpret_cast<std::intptr_t>(process.hProcess), output_folder};
}

program_run finish_program(const started_program& started) {
  if (started.process == -1) {
    return {-1, "", read_file(started.output_folder / "stderr")};
  }
  auto process = reinterpret_cast<HANDLE>(started.process);
  // A program that hangs fails its test instead of the whole suite: no run of these programs
  // comes near this, however loaded the machine.
  constexpr DWORD longest_run_in_milliseconds = 5 * 60 * 1000;
  if (WaitForSingleObject(process, longest_run_in_milliseconds) == WAIT_TIMEOUT) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 60 * 1000); // the system's end of it may hang as well
    CloseHandle(process);
    return {-1, read_file(started.output_folder / "stdout"),
            "the program had not ended after five minutes, and was ended: it hangs"};
  }
  DWORD status = 0;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &status)) {
    CloseHandle(process);
    return {-1, "", "could not wait for the program: error " + std::to_string(GetLastError())};
  }
  CloseHandle(process);
  return {static_cast<int>(status), read_file(started.output_folder / "stdout"),
          read_file(started.output_folder / "stderr")};
}

program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const fs::path& folder) {
  return finish_program(start_program(program, arguments, folder));
}

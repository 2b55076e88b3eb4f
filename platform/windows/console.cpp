// The platform layer on Windows: the console, and the reports of failures on standard error.
#include "platform/platform.h"
#include "platform/windows/text.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {
namespace {

// The system's words for `error`, without the line end they come with.
std::wstring reason_for(DWORD error) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (size == 0) {
    return L"error " + std::to_wstring(error); // a code the system has no words for
  }
  std::wstring reason(text, size);
  LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ')) {
    reason.pop_back();
  }
  return reason;
}

// The error code a program may choose for itself: Windows sets no code with bit 29 (the
// customer bit) in any of its own.
constexpr DWORD changed_meanwhile = 0x20000001;

// Writes one line to standard error.
void write_report(const std::wstring& line) {
  // Standard error is the last place left to report anything, so its errors go unreported. A
  // console shows the line in UTF-16; redirected, it is in the console's code page, as other
  // programs' lines there are.
  HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  if (output == INVALID_HANDLE_VALUE || output == nullptr) {
    return;
  }
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(output, &mode)) {
    WriteConsoleW(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  UINT code_page = GetConsoleOutputCP();
  std::string bytes = bytes_of(line, code_page != 0 ? code_page : GetOEMCP());
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

int last_error() {
  return static_cast<int>(GetLastError());
}

int out_of_memory_error() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

int changed_meanwhile_error() {
  return static_cast<int>(changed_meanwhile);
}

void report_fact(std::string_view program, std::string_view path, std::string_view what) {
  write_report(wide_of(program, CP_UTF8) + L": " + wide_of(path, CP_UTF8) + L": " +
               wide_of(what, CP_UTF8) + L"\r\n");
}

void report_failure(std::string_view program, std::string_view path, int error) {
  if (static_cast<DWORD>(error) == changed_meanwhile) {
    report_fact(program, path, "changed during the conversion");
    return;
  }
  write_report(wide_of(program, CP_UTF8) + L": " + wide_of(path, CP_UTF8) + L": " +
               reason_for(static_cast<DWORD>(error)) + L"\r\n");
}

bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string terminal_character_set() {
  return {}; // a console gets the texts in UTF-16, from their Shift-JIS bytes
}

void write_console_text(std::string_view text) {
  // A console shows the Shift-JIS text whatever its code page when given it in UTF-16. Output
  // redirected to a file or a pipe gets the bytes themselves, through the runtime's text mode,
  // which puts a CR before every LF. It is the last place left to report anything, so its errors
  // go unreported.
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
    std::wstring wide = console_text_of(text);
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool names_standard_output(const char* /*path*/) {
  // CON and CONOUT$ are the console, opened as a device like NUL; standard output has no name.
  return false;
}

bool open_standard_output(file& destination) {
  std::fflush(stdout); // what the program printed goes first; errors ignored as all of its own
  int descriptor = _dup(_fileno(stdout));
  if (descriptor < 0) {
    return false;
  }
  // Every byte unchanged, as any destination: the runtime's text mode is the console text's.
  _setmode(descriptor, _O_BINARY);
  destination.descriptor = descriptor;
  return true;
}

} // namespace platform

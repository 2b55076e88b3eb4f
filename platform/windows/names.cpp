// The platform layer on Windows: names and arguments. The command line is read in UTF-16, so
// that every name reaches the file system as typed, whatever the code page, and a long path goes
// in the form that has no length limit.
#include "platform/windows/names.h"
#include "platform/platform.h"
#include "platform/windows/text.h"

#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {
namespace {

// What command_line_arguments puts in place of half a surrogate pair, which no name holds and
// UTF-8 cannot say: a byte that UTF-8 never has, so that a name with it reaches no file, and a
// message prints it as "?".
constexpr char unpaired_surrogate_mark = '\xFF';

bool is_high_surrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// An argument in UTF-8, half of a surrogate pair as the mark.
std::string argument_of(std::wstring_view wide) {
  std::string bytes;
  std::size_t start = 0;
  for (std::size_t at = 0; at < wide.size(); ++at) {
    if (is_high_surrogate(wide[at]) && at + 1 < wide.size() && is_low_surrogate(wide[at + 1])) {
      ++at;
    } else if (is_high_surrogate(wide[at]) || is_low_surrogate(wide[at])) {
      bytes += bytes_of(wide.substr(start, at - start), CP_UTF8);
      bytes += unpaired_surrogate_mark;
      start = at + 1;
    }
  }
  return bytes + bytes_of(wide.substr(start), CP_UTF8);
}

} // namespace

std::wstring wide_name(const char* path) {
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (size <= 0) {
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), size);
  wide.pop_back(); // the terminating NUL, counted with the rest
  return wide;
}

std::wstring full_path_of(const std::wstring& wide) {
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    return {};
  }
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

std::wstring without_length_limit(const std::wstring& full, const std::wstring& fallback) {
  if (full.size() + 1 < MAX_PATH) {
    return fallback;
  }
  if (full.size() > 2 && full[1] == L':') {
    return L"\\\\?\\" + full;
  }
  if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\") && !full.starts_with(L"\\\\.\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return fallback;
}

std::wstring wide_path(const char* path) {
  std::wstring wide = wide_name(path);
  return without_length_limit(full_path_of(wide), wide);
}

std::vector<std::string> command_line_arguments(int argument_count,
                                                const char* const* /*arguments*/) {
  // The runtime's arguments are in the ANSI code page, which maps what it lacks to look-alikes:
  // the command line is read again in UTF-16, split the same way. A caller that hands on the
  // last of its arguments gets those.
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = count > argument_count ? count - argument_count : 0; words != nullptr && i < count;
       ++i) {
    arguments.push_back(argument_of(words[i]));
  }
  LocalFree(words);
  return arguments;
}

std::string long_name_of(const std::string& path) {
  // Only the file's own name decides the names derived from it: its long form takes the place of
  // the last part of the path, and the folders stay as the user named them, relative, long or in
  // the \\?\ form. The search of a folder gives a file's long name whatever form its path has.
  std::wstring given = wide_of(path, CP_UTF8);
  std::size_t last = given.find_last_of(L"/\\:");
  std::wstring_view given_name =
      std::wstring_view(given).substr(last == std::wstring::npos ? 0 : last + 1);
  // A name with a wildcard names no file, and the search would take it for a pattern.
  if (given_name.empty() || given_name.find_first_of(L"*?<>\"") != std::wstring_view::npos) {
    return path;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(wide_path(path.c_str()).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return path; // no such file yet: what follows reports it
  }
  FindClose(search);
  std::wstring_view own_name = found.cFileName;
  // A name that differs only in the case of its letters keeps the user's case, as DOS did, and
  // one that differs only by the dots and blanks the system drops from a name's end keeps them.
  std::wstring_view compared = given_name.substr(0, given_name.find_last_not_of(L". ") + 1);
  if (CompareStringOrdinal(own_name.data(), static_cast<int>(own_name.size()), compared.data(),
                           static_cast<int>(compared.size()), TRUE) == CSTR_EQUAL) {
    return path;
  }
  return bytes_of(given.substr(0, given.size() - given_name.size()) + std::wstring(own_name),
                  CP_UTF8);
}

std::string path_for_message(std::string_view path) {
  return bytes_of(wide_of(path, CP_UTF8), message_code_page);
}

bool is_path_separator(char byte) {
  return byte == '/' || byte == '\\';
}

} // namespace platform

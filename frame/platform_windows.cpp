// The platform layer on Windows: files, names and the console, through the C runtime and the
// Win32 calls it leaves out. The frame's paths are UTF-8; every call that takes a name takes it
// in UTF-16, so that no code page stands between the user's name and the file. The reads, writes
// and closes of the conversion are in platform_windows_io.cpp.
#include "platform.h"
#include "platform_windows_text.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {
namespace {

constexpr unsigned message_code_page = 932;

// A path for the wide calls. A path longer than the old limit of 260 characters takes the
// \\?\ form, which has no such limit, so that it works whether or not long paths are enabled on
// the system; shorter ones, and devices such as NUL, go as they are.
std::wstring wide_path(const char* path) {
  std::wstring wide = wide_of(path, CP_UTF8);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size < MAX_PATH) {
    return wide;
  }
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.size() > 2 && full[1] == L':') {
    return L"\\\\?\\" + full;
  }
  if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\") && !full.starts_with(L"\\\\.\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return wide;
}

bool information_of(int descriptor, BY_HANDLE_FILE_INFORMATION& information) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information);
}

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// A failed check leaves the file as it was; closing a file that nothing was written to cannot
// lose data, so the close's own result does not matter.
bool refuse(int descriptor) {
  _close(descriptor);
  return false;
}

} // namespace

std::wstring wide_of(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) {
    return {};
  }
  int size =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                      size);
  return wide;
}

std::string bytes_of(std::wstring_view wide, unsigned code_page) {
  if (wide.empty()) {
    return {};
  }
  // Without best fit, "é" becomes "?" rather than "e", and "¥" rather than a backslash.
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* missing = code_page == CP_UTF8 ? nullptr : "?";
  int size = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                 nullptr, 0, missing, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                      size, missing, nullptr);
  return bytes;
}

std::wstring console_text_of(std::string_view text) {
  std::string with_line_ends;
  for (char byte : text) {
    if (byte == '\n') {
      with_line_ends += '\r';
    }
    with_line_ends += byte;
  }
  return wide_of(with_line_ends, message_code_page);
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
    arguments.push_back(bytes_of(words[i], CP_UTF8));
  }
  LocalFree(words);
  return arguments;
}

std::string long_name_of(const std::string& path) {
  std::wstring wide = wide_path(path.c_str());
  DWORD size = GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) {
    return path; // no such file yet: what follows reports it
  }
  std::wstring long_name(size, L'\0');
  size = GetLongPathNameW(wide.c_str(), long_name.data(), size);
  long_name.resize(size);
  // A name that differs only in the case of its letters keeps the user's case, as DOS did; a long
  // path comes back in the \\?\ form it was given in, and is kept as the user named it too.
  std::wstring given = wide_of(path, CP_UTF8);
  if (long_name.starts_with(L"\\\\?\\") ||
      CompareStringOrdinal(long_name.data(), static_cast<int>(long_name.size()), given.data(),
                           static_cast<int>(given.size()), TRUE) == CSTR_EQUAL) {
    return path;
  }
  return bytes_of(long_name, CP_UTF8);
}

std::string path_for_message(std::string_view path) {
  return bytes_of(wide_of(path, CP_UTF8), message_code_page);
}

bool is_path_separator(char byte) {
  return byte == '/' || byte == '\\';
}

void prepare_process() {
  // Windows has no signal for a closed pipe: a write to one fails, which is what is wanted.
}

bool open_source(const char* path, file& source) {
  int descriptor = _wopen(wide_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!information_of(descriptor, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return refuse(descriptor);
  }
  source.descriptor = descriptor;
  return true;
}

bool identify(file open_file, file_identity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!information_of(open_file.descriptor, information)) {
    return false;
  }
  identity = identity_of(information);
  return true;
}

bool create_destination(const char* path, const file_identity& source_identity, file& destination) {
  // Not _O_TRUNC: the file may turn out to be the source, and must then stay whole.
  int descriptor = _wopen(wide_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return false;
  }
  // A device (NUL, CON) is no file on disk: it has nothing to compare and nothing to empty.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) != FILE_TYPE_DISK) {
    destination.descriptor = descriptor;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!information_of(descriptor, information)) {
    return refuse(descriptor);
  }
  file_identity identity = identity_of(information);
  // The read-only attribute is checked here too, since a system that emulates it may let a
  // privileged user open the file anyway.
  if ((identity.volume == source_identity.volume && identity.index == source_identity.index) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return refuse(descriptor);
  }
  if (_chsize_s(descriptor, 0) != 0) {
    return refuse(descriptor);
  }
  destination.descriptor = descriptor;
  return true;
}

bool save_as(const char* path, const char* saved_path, save_method& method) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name exists, whatever the case
  // of its letters.
  method = save_method::renamed;
  return MoveFileExW(wide_path(path).c_str(), wide_path(saved_path).c_str(), 0) != 0;
}

void undo_save(const char* path, const char* saved_path, save_method /*method*/) {
  // The set-up has failed already and the original is whole under its saved name: a failure
  // here has nowhere left to be reported.
  MoveFileExW(wide_path(saved_path).c_str(), wide_path(path).c_str(), 0);
}

bool replace_with_new_file(const char* path, file /*source*/, file& destination) {
  // The file was moved away, so its name is free: the new file is created under it, with the
  // normal attribute, and takes its access from the folder as new files do here.
  int descriptor =
      _wopen(wide_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return false;
  }
  destination.descriptor = descriptor;
  return true;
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

} // namespace platform

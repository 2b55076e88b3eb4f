// The platform layer on Windows: files, names and the console, through the C runtime and the
// Win32 calls it leaves out. The frame's paths are UTF-8; every call that takes a name takes it
// in UTF-16, so that no code page stands between the user's name and the file. The reads, writes
// and closes of the conversion are in platform_windows_io.cpp.
#include "platform.h"
#include "platform_windows_text.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <aclapi.h>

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
  // Others may rename or replace the file while it is open for reading, so that a run started at
  // the same moment never keeps an in-place rewrite from putting its new file in place.
  HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false; // also a folder, which opens only with backup semantics
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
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
  // The 128-bit file id tells files apart on every file system (on ReFS the 64-bit index may
  // not); where the system has none, the volume serial number and the file index do.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(open_file.descriptor));
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    std::memcpy(&identity.index, id.FileId.Identifier, sizeof identity.index);
    std::memcpy(&identity.index_high, id.FileId.Identifier + sizeof identity.index,
                sizeof identity.index_high);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!information_of(open_file.descriptor, information)) {
    return false;
  }
  identity = identity_of(information);
  return true;
}

bool open_destination(const char* path, file& destination, bool& existed) {
  // Not emptied here: the file may turn out to be the source, or read-only, and must then stay
  // whole. A read-only file does not open for writing.
  HANDLE handle =
      CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  existed = GetLastError() == ERROR_ALREADY_EXISTS;
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return false;
  }
  destination.descriptor = descriptor;
  return true;
}

bool is_read_only(file open_file) {
  // Checked on the open file too, since a system that emulates the attribute may let a
  // privileged user open the file anyway.
  BY_HANDLE_FILE_INFORMATION information;
  return information_of(open_file.descriptor, information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool empty_file(file open_file) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(open_file.descriptor));
  return GetFileType(handle) != FILE_TYPE_DISK || _chsize_s(open_file.descriptor, 0) == 0;
}

bool save_as(const char* path, const char* saved_path, save_method& method) {
  // A second name leaves the first in place, and fails when the name exists, whatever the case
  // of its letters. File systems without links (FAT, exFAT) get the move, which without
  // MOVEFILE_REPLACE_EXISTING fails the same way.
  std::wstring from = wide_path(path);
  std::wstring to = wide_path(saved_path);
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
    method = save_method::second_name;
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return false;
  }
  method = save_method::renamed;
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

void undo_save(const char* path, const char* saved_path, save_method method) {
  // The set-up has failed already and the original is whole under its saved name: a failure
  // here has nowhere left to be reported.
  if (method == save_method::second_name) {
    DeleteFileW(wide_path(saved_path).c_str());
  } else {
    MoveFileExW(wide_path(saved_path).c_str(), wide_path(path).c_str(), 0);
  }
}

namespace {

constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

HANDLE handle_of(file open_file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(open_file.descriptor));
}

// The access list of the old file, given to the new one. A file system without access lists
// (FAT) has none to give; one that has a list but refuses it to the new file fails the set-up,
// since the new file would have the folder's access instead.
bool take_access_list_of(HANDLE new_file, HANDLE source) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool taken = list == nullptr ||
               SetSecurityInfo(new_file, SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return taken;
}

// A new file beside `path`, under a name of its own that no other file has.
HANDLE create_file_beside(const std::wstring& path, std::wstring& new_path) {
  std::size_t slash = path.find_last_of(L"/\\");
  std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    new_path = folder + L".spool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(attempt);
    HANDLE handle = CreateFileW(new_path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Moves `from` to `to`, replacing it; a read-only `to` has its mark lifted for the move, and
// the file it names keeps it, under `saved`.
bool move_over(const std::wstring& from, const std::wstring& to, const std::wstring& saved,
               DWORD attributes) {
  bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only && !SetFileAttributesW(saved.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  // Another program that has the file open for a moment (a run started at the same moment, a
  // virus scanner) keeps it from being replaced: the move is tried again for a while.
  bool moved = false;
  for (int attempt = 0; attempt < 50 && !moved; ++attempt) {
    moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    DWORD error = moved ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      break;
    }
    Sleep(10);
  }
  if (read_only) {
    SetFileAttributesW(saved.c_str(), attributes); // as it was, whatever came of the move
  }
  return moved;
}

} // namespace

bool replace_with_new_file(const char* path, const char* saved_path, file& source,
                           file& destination) {
  // A file that is open cannot be replaced here: the source is closed while the new file, made
  // beside it with its access list and attributes, takes the given name in one move, and then
  // opened again under the saved name. The given name is never missing.
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle_of(source), &information)) {
    return false;
  }
  DWORD attributes = information.dwFileAttributes & kept_attributes;
  std::wstring target = wide_path(path);
  std::wstring saved = wide_path(saved_path);
  std::wstring new_path;
  HANDLE handle = create_file_beside(target, new_path);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(new_path.c_str());
    return false;
  }
  // Nothing was read through the source yet, so closing it loses nothing.
  bool placed = take_access_list_of(handle, handle_of(source));
  _close(source.descriptor);
  placed = placed && move_over(new_path, target, saved, attributes);
  file reopened;
  if (placed && !open_source(saved_path, reopened)) {
    // The original is whole under the saved name alone: it takes the given name back.
    MoveFileExW(saved.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    placed = false;
  }
  if (!placed) {
    // The new file holds nothing yet: it goes, and the source is open again for the frame to
    // close, or not at all where the saved name went back to the given one.
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    _close(descriptor);
    if (!open_source(saved_path, source)) {
      source.descriptor = -1;
    }
    return false;
  }
  source = reopened;
  // The new file has the name: the attributes are a mark, not access, and a system that refuses
  // them leaves it a plain file. The read-only mark stops later opens for writing, not this one.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  destination.descriptor = descriptor;
  return true;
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

} // namespace platform

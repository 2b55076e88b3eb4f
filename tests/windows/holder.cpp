// Holds a file of a folder open for a while, as another program does: an editor or a viewer
// through fopen, which lets others read and write it but not remove it, or a scanner through
// CreateFileW letting others only read it, or an indexer that lets others do anything. Run
// beside an in-place rewrite in that folder.
//   holder FOLDER NAME SHARING MILLISECONDS [BYTES]
// NAME is a file's name, held once the rewrite's new file is there, or "new" for the new file
// itself, held once it has BYTES bytes; without BYTES a named file is held at once. SHARING is
// "fopen", "read" or "all". Prints "ready" once it looks, "held" once it holds the file, and ends
// with 0 after the hold, 3 when the system refuses the open, 4 when nothing came to hold within
// a minute.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The file to hold, once it is time: empty until then.
fs::path file_to_hold(const fs::path& folder, const std::wstring& name, bool at_once,
                      std::uintmax_t bytes) {
  if (at_once) {
    return folder / name;
  }
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::uintmax_t size = entry.file_size(error);
    if (entry.path().filename().wstring().starts_with(L".spool-") && !error) {
      if (name != L"new") {
        return folder / name;
      }
      if (size == bytes) {
        return entry.path();
      }
    }
  }
  return {};
}

} // namespace

int wmain(int argument_count, wchar_t** arguments) {
  if (argument_count < 5) {
    std::fputs("usage: holder FOLDER NAME fopen|read|all MILLISECONDS [BYTES]\n", stderr);
    return 2;
  }
  const fs::path folder = arguments[1];
  const std::wstring name = arguments[2];
  const std::wstring sharing = arguments[3];
  const DWORD hold_for = static_cast<DWORD>(std::wcstoul(arguments[4], nullptr, 10));
  const bool at_once = argument_count <= 5;
  const std::uintmax_t bytes = at_once ? 0 : std::wcstoull(arguments[5], nullptr, 10);
  std::puts("ready");
  std::fflush(stdout);
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  fs::path path;
  while ((path = file_to_hold(folder, name, at_once, bytes)).empty()) {
    if (std::chrono::steady_clock::now() > until) {
      return 4;
    }
  }
  if (sharing == L"fopen") {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
      return 3;
    }
    std::puts("held");
    std::fflush(stdout);
    Sleep(hold_for);
    std::fclose(file);
    return 0;
  }
  const DWORD others =
      sharing == L"all" ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, others, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 3;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(hold_for);
  CloseHandle(file);
  return 0;
}

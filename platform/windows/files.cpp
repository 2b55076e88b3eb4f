// The platform layer on Windows: files and the in-place rewrite's names, through the C runtime
// and the Win32 calls it leaves out. The frame's paths are UTF-8; every call that takes a name
// takes it in UTF-16 (names.cpp), so that no code page stands between the user's name and the
// file. The reads, writes and closes of the conversion are in io.cpp, the console and the
// reports in console.cpp.
#include "platform/platform.h"
#include "platform/windows/names.h"
#include "platform/windows/text.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

#include <aclapi.h>

namespace platform {
namespace {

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

HANDLE handle_of(file open_file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(open_file.descriptor));
}

// Whether a new file may later take the name and the second name may be removed again: not while
// another program holds the file open without letting others delete it, nor where the user may
// not delete it. Found out before anything changes, since a second name that cannot be removed
// would stay behind. The file is opened for nothing but deleting, and lets every other open be.
bool may_replace(const std::wstring& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false; // ERROR_SHARING_VIOLATION where another program holds it
  }
  CloseHandle(handle); // opened for nothing but the check: nothing to lose
  return true;
}

constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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
  DWORD result =
      list == nullptr
          ? ERROR_SUCCESS
          : SetSecurityInfo(new_file, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, list, nullptr);
  LocalFree(descriptor);
  SetLastError(result);
  return result == ERROR_SUCCESS;
}

// A new file in `folder`, under a name of its own that no other file has. Others may read it and
// remove its name (an interruption's handler does, while it is open), never write it.
HANDLE create_file_beside(const std::wstring& folder, std::wstring& new_path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = folder + L".spool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(attempt);
    new_path = without_length_limit(path, path);
    HANDLE handle = CreateFileW(new_path.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Lifts the read-only mark of the file named `path`, which has `attributes`, for a change of its
// names that the mark would stop.
bool lift_read_only(const std::wstring& path, DWORD attributes) {
  DWORD lifted = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return SetFileAttributesW(path.c_str(), lifted == 0 ? FILE_ATTRIBUTE_NORMAL : lifted) != 0;
}

// What SetFileInformationByHandle takes for a rename that replaces even a file marked read-only,
// since Windows 10 1809, on NTFS; not in every SDK's headers.
constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_replacing = 0x1;
constexpr DWORD rename_ignoring_read_only = 0x40;

// Moves the closed file `from` to `to`, replacing the file there in one step even where it is
// marked read-only, so that no mark is lifted. False where the system cannot (an older Windows,
// another file system), or the move fails.
bool replace_ignoring_read_only(const std::wstring& from, const std::wstring& to) {
  HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The structure ends in the name, which the size of the whole counts.
  const std::size_t name_bytes = (to.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes);
  FILE_RENAME_INFO rename{};
  // The flags share their place with the plain rename's ReplaceIfExists, which older headers
  // alone declare.
  const DWORD flags = rename_replacing | rename_ignoring_read_only;
  std::memcpy(&rename, &flags, sizeof flags);
  rename.RootDirectory = nullptr;
  rename.FileNameLength = static_cast<DWORD>(name_bytes - sizeof(wchar_t));
  std::memcpy(buffer.data(), &rename, offsetof(FILE_RENAME_INFO, FileName));
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), to.c_str(), name_bytes);
  bool moved = SetFileInformationByHandle(handle, rename_info_ex, buffer.data(),
                                          static_cast<DWORD>(buffer.size())) != 0;
  DWORD error = GetLastError();
  CloseHandle(handle); // opened for the rename alone: nothing to lose
  SetLastError(error);
  return moved;
}

// Moves `from` to `to`, replacing it in one step. The file there, which keeps the name `saved`
// and has `attributes`, has its read-only mark lifted for each try of the move and put back right
// after it, so that a run ended by force in between leaves it lifted for one try at most; the
// move's error stays the last one.
bool move_over(const std::wstring& from, const std::wstring& to, const std::wstring& saved,
               DWORD attributes) {
  if (replace_ignoring_read_only(from, to)) {
    return true;
  }
  bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Another program that has the file open for a moment (a run started at the same moment, a
  // virus scanner) keeps it from being replaced: the move is tried again for a while. Write-through
  // asks for the move to be on the disk when it returns; the new file's bytes are there already,
  // so whichever name a power cut leaves names a whole file.
  bool moved = false;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (read_only && !lift_read_only(saved, attributes)) {
      return false;
    }
    moved = MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    error = moved ? ERROR_SUCCESS : GetLastError();
    if (read_only) {
      SetFileAttributesW(saved.c_str(), attributes); // as it was, whatever came of the move
    }
    if (moved || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      break;
    }
    Sleep(10);
  }
  SetLastError(error);
  return moved;
}

// A console control handler is given no context: the lock it waits for and what it calls are
// kept here. The main thread holds the lock while names change on the disk.
SRWLOCK names_changing = SRWLOCK_INIT;
void (*take_back_at_interruption)() = nullptr;
bool interruptions_ignored = false; // changed and read with the lock held

// Runs on a thread that the system starts for the interruption, while the main thread goes on.
// It waits until no change of names is under way, so that a read-only mark lifted for the last
// move is back, takes back what the run has done, and ends the process as Ctrl-C does by default,
// still holding the lock, so that the main thread never changes another name.
BOOL WINAPI end_by_interruption(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE; // for the system's own handler
  }
  AcquireSRWLockExclusive(&names_changing);
  if (interruptions_ignored) {
    ReleaseSRWLockExclusive(&names_changing);
    return TRUE; // the run has converted: it goes on to its end
  }
  take_back_at_interruption();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE; // not reached: the process ends with the call
}

} // namespace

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
  HANDLE handle = handle_of(open_file);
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

bool version_of(file open_file, file_version& version) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!identify(open_file, version.identity) ||
      !information_of(open_file.descriptor, information)) {
    return false;
  }
  version.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  version.modified_seconds = 0;
  version.modified_fraction =
      static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool version_at(const char* path, file_version& version) {
  // Opened for its attributes alone, letting every other open be.
  HANDLE handle = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY);
  if (descriptor < 0) {
    CloseHandle(handle); // opened for nothing: nothing to lose
    return false;
  }
  bool found = version_of(file{descriptor}, version);
  _close(descriptor); // the same
  return found;
}

bool open_destination(const char* path, file& destination, bool& existed) {
  // Not emptied here: the file may turn out to be the source, or read-only, and must then stay
  // whole. A read-only file does not open for writing. Only where nothing has the name is a file
  // created, and only by a create that fails where a name is: a symbolic link to a missing file
  // is refused, not followed.
  std::wstring name = wide_path(path);
  constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  existed = handle != INVALID_HANDLE_VALUE;
  if (!existed && GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = CreateFileW(name.c_str(), GENERIC_WRITE, sharing, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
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
  return GetFileType(handle_of(open_file)) != FILE_TYPE_DISK ||
         _chsize_s(open_file.descriptor, 0) == 0;
}

kind_of_file kind_of(const char* path) {
  // Opened for no access at all, which reads nothing and, unlike a FIFO's, does not wait: what
  // answers says what it is. A folder does not open without backup semantics.
  HANDLE handle = CreateFileW(wide_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return kind_of_file::none;
  }
  kind_of_file kind = kind_of_file::other; // a device such as NUL, a pipe
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    kind = GetFileInformationByHandle(handle, &information) &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
               ? kind_of_file::regular
               : kind_of_file::none;
  }
  CloseHandle(handle); // opened for nothing: nothing to lose
  return kind;
}

bool save_as(const char* path, const char* saved_path, save_method& method) {
  std::wstring from = wide_path(path);
  std::wstring to = wide_path(saved_path);
  if (!may_replace(from)) {
    return false;
  }
  // A second name leaves the first in place, and fails when the name exists, whatever the case
  // of its letters. File systems without links (FAT, exFAT) get a move at the end, which
  // without MOVEFILE_REPLACE_EXISTING fails the same way; until then the name must stay free.
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
    method = save_method::second_name;
    return true;
  }
  DWORD error = GetLastError();
  if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_TOO_MANY_LINKS && error != ERROR_NOT_SAME_DEVICE) {
    return false; // the name exists, or the folder may not be changed
  }
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES ||
      GetLastError() != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  method = save_method::rename_at_end;
  return true;
}

void undo_save(const char* path, const char* saved_path, save_method method) {
  // The run has failed already and the original is whole under its saved name: a failure here
  // has nowhere left to be reported.
  if (method == save_method::rename_at_end) {
    return; // nothing was renamed yet
  }
  std::wstring given = wide_path(path);
  std::wstring saved = wide_path(saved_path);
  // A name of a read-only file cannot be removed: the file, which both names share, has its mark
  // lifted for that, and back under the name it keeps.
  DWORD attributes = GetFileAttributesW(saved.c_str());
  bool read_only =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) {
    lift_read_only(saved, attributes);
  }
  DeleteFileW(saved.c_str());
  if (read_only) {
    SetFileAttributesW(given.c_str(), attributes);
  }
}

bool create_beside(const char* path, file source, new_file& created) {
  // The folder comes from the full path, so that a name relative to the current folder of
  // another drive ("C:FOO.ENV") gets its new file on that drive, beside the old one, where the
  // last move can reach.
  std::wstring full = full_path_of(wide_name(path));
  std::size_t slash = full.find_last_of(L"/\\");
  if (slash == std::wstring::npos) {
    return false;
  }
  std::wstring new_path;
  HANDLE handle = create_file_beside(full.substr(0, slash + 1), new_path);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The new file holds nothing yet: on failure its name is all there is to take back.
  auto discard = [&] {
    DWORD error = GetLastError();
    CloseHandle(handle);
    DeleteFileW(new_path.c_str());
    SetLastError(error);
    return false;
  };
  if (!take_access_list_of(handle, handle_of(source))) {
    return discard();
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    return discard();
  }
  created.destination.descriptor = descriptor;
  created.path = bytes_of(new_path, CP_UTF8);
  return true;
}

void remove_new_file(const new_file& created) {
  // The run has failed already; a name left behind is the user's to remove. The new file may
  // have its marks already, read-only among them, which would keep its name from going.
  std::wstring path = wide_path(created.path.c_str());
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

bool flush_to_disk(file open_file) {
  // A device such as NUL has no disk to wait for.
  HANDLE handle = handle_of(open_file);
  return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle);
}

placing put_in_place(const new_file& created, const char* path, const char* saved_path,
                     save_method method) {
  std::wstring target = wide_path(path);
  std::wstring saved = wide_path(saved_path);
  std::wstring new_path = wide_path(created.path.c_str());
  DWORD attributes =
      GetFileAttributesW((method == save_method::second_name ? saved : target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return placing::failed;
  }
  // The new file has the original's marks before it has its name, so that whatever ends the run
  // from here on, the given name never holds a file without them. The marks are no access: a
  // system that refuses them leaves it a plain file.
  DWORD kept = attributes & kept_attributes;
  SetFileAttributesW(new_path.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept);
  if (method == save_method::second_name) {
    return move_over(new_path, target, saved, attributes) ? placing::done : placing::failed;
  }
  // Without a second name the original is moved to the saved name, which a move without
  // MOVEFILE_REPLACE_EXISTING never replaces, and the new file takes the free given name.
  if (!MoveFileExW(target.c_str(), saved.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? placing::saved_name_taken
                                                                       : placing::failed;
  }
  if (!MoveFileExW(new_path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    MoveFileExW(saved.c_str(), target.c_str(), 0); // the name was the original's a moment ago
    SetLastError(error);
    return placing::failed;
  }
  return placing::done;
}

void hold_interruptions() {
  AcquireSRWLockExclusive(&names_changing);
}

void release_interruptions() {
  ReleaseSRWLockExclusive(&names_changing);
}

void ignore_interruptions() {
  interruptions_ignored = true; // the lock is held: no handler is past its check
}

void take_back_on_interruption(void (*take_back)()) {
  // Set before the handler can run, on a thread the system starts later.
  take_back_at_interruption = take_back;
  // A process started with Ctrl-C ignored (SetConsoleCtrlHandler(nullptr, TRUE) before it, or a
  // new process group) keeps it ignored: the system then gives Ctrl-C to no handler at all, and
  // adding one does not change that. A handler that cannot be added leaves the system's own,
  // which ends the run without taking it back; nothing better is left.
  SetConsoleCtrlHandler(end_by_interruption, TRUE);
}

int last_error() {
  return static_cast<int>(GetLastError());
}

int out_of_memory_error() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace platform

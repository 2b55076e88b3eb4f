// The names of an in-place rewrite on Windows: the original's hard link under its saved name (on
// a drive without links, its move at the end), the new file beside it with the original's access
// list, the handles held from the set-up to the end, the moves by handle that put the new file in
// place, the undo, and the waits for a file that another program holds.
#include "platform/platform.h"
#include "platform/windows/names.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_internal.h"

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

namespace platform {
namespace {

constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Whether two access lists are the same, entry for entry.
bool same_access_list(const ACL* one, const ACL* other) {
  return one != nullptr && other != nullptr && one->AclSize == other->AclSize &&
         std::memcmp(one, other, one->AclSize) == 0;
}

// The access list of the old file, given to the new one. A file system without access lists
// (FAT) has none to give; one that has a list but refuses it to the new file fails the set-up,
// since the new file would have the folder's access instead, unless the new file has that very
// list already (Wine's FAT drives, which keep no list and show every file's as one of the
// drive's own).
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
  if (result != ERROR_SUCCESS) {
    PACL new_list = nullptr;
    PSECURITY_DESCRIPTOR new_descriptor = nullptr;
    if (GetSecurityInfo(new_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &new_list, nullptr, &new_descriptor) == ERROR_SUCCESS) {
      if (same_access_list(list, new_list)) {
        result = ERROR_SUCCESS;
      }
      LocalFree(new_descriptor);
    }
  }
  LocalFree(descriptor);
  SetLastError(result);
  return result == ERROR_SUCCESS;
}

// A new file in `folder`, under a name of its own that no other file has, open for the moves and
// the removal of its name as well. Others may read it if they let it be written and removed, as
// this handle does: a program that opens the complete file to look at it neither blocks its move
// nor keeps it from going; one that would not let it be removed is refused.
HANDLE create_file_beside(const std::wstring& folder, std::wstring& new_path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = folder + L".spool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(attempt);
    new_path = without_length_limit(path, path);
    HANDLE handle =
        CreateFileW(new_path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// The handles of the in-place rewrite, from the set-up to the end of the run. The calls of this
// layer name the files by their paths alone, and a console control handler is given no context:
// the handles are kept here, for the one rewrite a run makes. Each is open for deleting and lets
// every other open be, so that while it is open the system refuses every later open that would
// not let the file be removed or renamed: nothing that comes after the set-up can block the move
// or the undo.
struct rewrite_handles {
  HANDLE original = INVALID_HANDLE_VALUE; // the user's file, by the name it was given
  HANDLE saved = INVALID_HANDLE_VALUE;    // the same file by its hard link, once that is made
  HANDLE new_file = INVALID_HANDLE_VALUE; // the new file, a second handle of the one it is written
                                          // through, which the frame closes before the move
};
rewrite_handles held;

constexpr DWORD holding_access =
    DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD every_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void close_held(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle); // open for names and marks alone: nothing written to lose
    handle = INVALID_HANDLE_VALUE;
  }
}

void close_every_held() {
  close_held(held.original);
  close_held(held.saved);
  close_held(held.new_file);
}

// The pauses between the tries of a step that another program holds up: growing, 2.5 seconds in
// all, so that a program that holds a file for a moment (a virus scanner, an indexer, a backup,
// another run) is waited for, and one that keeps it open (an editor) is not waited for long.
constexpr DWORD first_pause_in_milliseconds = 10;
constexpr int tries = 9;

// Whether a failure with `error` is another program's open of the file, which may end.
bool is_held_up(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Opens `path` for deleting, letting every other open be; where another program has it open and
// would not let it be removed, waits for it to let go.
HANDLE hold(const std::wstring& path, int attempts = tries) {
  DWORD pause = first_pause_in_milliseconds;
  for (int attempt = 1;; ++attempt) {
    HANDLE handle = CreateFileW(path.c_str(), holding_access, every_sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
        attempt == attempts) {
      return handle;
    }
    end_if_interrupted();
    Sleep(pause);
    pause *= 2;
  }
}

// Whether the drive of an open file makes hard links. A drive that cannot say is taken to, so
// that the link call's own error decides.
bool drive_makes_links(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;
  }
  return (flags & FILE_SUPPORTS_HARD_LINKS) != 0;
}

// The errors of a link call that say the drive makes no links.
bool means_no_links(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_TOO_MANY_LINKS || error == ERROR_NOT_SAME_DEVICE;
}

// The errors of an information class that the system does not have.
bool means_unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// A path as the system's own calls take it: \??\ and the full path, \??\UNC\ for a share.
std::wstring system_path_of(const std::wstring& path) {
  std::wstring full = path.starts_with(L"\\\\?\\") ? path : full_path_of(path);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
    return L"\\??\\" + full.substr(4);
  }
  if (full.starts_with(L"\\\\")) {
    return L"\\??\\UNC\\" + full.substr(2);
  }
  return L"\\??\\" + full;
}

// The information classes of the move by handle, and its flags: the extended one, since Windows
// 10 1809, replaces a file that others have open (they keep the old one) and one marked
// read-only; the plain one replaces neither. The move is made by the system call under
// SetFileInformationByHandle, whose own plain class some systems lack (Wine).
constexpr ULONG rename_information = 10;
constexpr ULONG rename_information_extended = 65;
constexpr ULONG rename_replacing = 0x1;
constexpr ULONG rename_posix_semantics = 0x2;
constexpr ULONG rename_ignoring_read_only = 0x40;

extern "C" ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

// Moves the open file `file` to `to`, with `flags`; the error is the last one.
bool move_by_handle(HANDLE file, const std::wstring& to, ULONG information_class, ULONG flags) {
  const std::wstring name = system_path_of(to);
  // The structure ends in the name, which the size of the whole counts. The flags share their
  // place with the plain class's ReplaceIfExists, the byte that comes first.
  const std::size_t name_bytes = (name.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes);
  FILE_RENAME_INFO rename{};
  std::memcpy(&rename, &flags, sizeof flags);
  rename.RootDirectory = nullptr;
  rename.FileNameLength = static_cast<DWORD>(name_bytes - sizeof(wchar_t));
  std::memcpy(buffer.data(), &rename, offsetof(FILE_RENAME_INFO, FileName));
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), name.c_str(), name_bytes);
  IO_STATUS_BLOCK status_block{};
  NTSTATUS status =
      NtSetInformationFile(file, &status_block, buffer.data(), static_cast<ULONG>(buffer.size()),
                           static_cast<FILE_INFORMATION_CLASS>(information_class));
  SetLastError(RtlNtStatusToDosError(status));
  return status >= 0;
}

// The attributes of an open file; INVALID_FILE_ATTRIBUTES where they cannot be read.
DWORD attributes_of(HANDLE file) {
  FILE_BASIC_INFO basic{};
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
             ? basic.FileAttributes
             : INVALID_FILE_ATTRIBUTES;
}

// Gives an open file `attributes`, its times left as they are (a time of 0 changes nothing).
bool set_attributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The class of the removal with flags, since Windows 10 1809; not in every SDK's headers.
constexpr auto disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Removes the name by which `file` was opened, even where it is marked read-only: in one call
// where the system has it (since Windows 10 1809), which also takes the name away at once though
// others have the file open; otherwise with the mark lifted for the call and then put back
// through `other`, a handle of the same file by another name, where the file keeps one.
bool remove_by_handle(HANDLE file, HANDLE other) {
  FILE_DISPOSITION_INFO_EX removal{FILE_DISPOSITION_FLAG_DELETE |
                                   FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                   FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(file, disposition_info_ex, &removal, sizeof removal)) {
    return true;
  }
  if (!means_unsupported(GetLastError())) {
    return false;
  }
  DWORD attributes = attributes_of(file);
  bool read_only =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) {
    set_attributes(file, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  FILE_DISPOSITION_INFO plain_removal{TRUE};
  bool removed =
      SetFileInformationByHandle(file, FileDispositionInfo, &plain_removal, sizeof plain_removal);
  DWORD error = GetLastError();
  if (read_only && other != INVALID_HANDLE_VALUE) {
    set_attributes(other, attributes); // the mark back on the name the file keeps
  }
  SetLastError(error);
  return removed;
}

// Lifts the read-only mark of the file named `path`, which has `attributes`, for a change of its
// names that the mark would stop.
bool lift_read_only(const std::wstring& path, DWORD attributes) {
  DWORD lifted = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return SetFileAttributesW(path.c_str(), lifted == 0 ? FILE_ATTRIBUTE_NORMAL : lifted) != 0;
}

// Takes both names of the original again, after a move that was held up, for the next try or
// for the undo; where another program keeps it open now, whatever can be had: the tries of
// the move wait for it.
void hold_both(const std::wstring& target, const std::wstring& saved) {
  if (held.original == INVALID_HANDLE_VALUE) {
    held.original = hold(target, 1);
  }
  if (held.saved == INVALID_HANDLE_VALUE) {
    held.saved = hold(saved, 1);
  }
}

// Gives the new file the name `target`, replacing the original there, which keeps the name
// `saved` and has `attributes`. Where the system moves over a file that others have open, the
// move is one call with every handle kept. Elsewhere a file that is open, by this run too, cannot
// be replaced: the handles of the original are let go for each try of the move, its read-only
// mark lifted for the try alone, and taken again after a try that another program held up, so
// that between the tries nothing can come that would keep the file's names from changing. A
// run ended by force during a try may leave the mark lifted on the original, by either name.
bool move_over(const std::wstring& target, const std::wstring& saved, DWORD attributes) {
  end_if_interrupted();
  if (move_by_handle(held.new_file, target, rename_information_extended,
                     rename_replacing | rename_posix_semantics | rename_ignoring_read_only)) {
    return true;
  }
  if (!means_unsupported(GetLastError())) {
    return false;
  }
  bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  DWORD pause = first_pause_in_milliseconds;
  for (int attempt = 1;; ++attempt) {
    close_held(held.original);
    close_held(held.saved);
    if (read_only && !lift_read_only(saved, attributes)) {
      DWORD error = GetLastError();
      hold_both(target, saved);
      SetLastError(error);
      return false;
    }
    bool moved = move_by_handle(held.new_file, target, rename_information, rename_replacing);
    DWORD error = GetLastError();
    if (read_only) {
      SetFileAttributesW(saved.c_str(), attributes); // as it was, whatever came of the move
    }
    if (moved) {
      return true;
    }
    hold_both(target, saved);
    if (!is_held_up(error) || attempt == tries) {
      SetLastError(error);
      return false;
    }
    end_if_interrupted();
    Sleep(pause);
    pause *= 2;
  }
}

// Moves the file `from` to the free name `to` by name, never replacing a file there; a move that
// another program holds up is tried again.
bool move_to_free_name(const std::wstring& from, const std::wstring& to) {
  DWORD pause = first_pause_in_milliseconds;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    if (!is_held_up(error) || attempt == tries) {
      return false;
    }
    end_if_interrupted();
    Sleep(pause);
    pause *= 2;
    SetLastError(error);
  }
}
} // namespace

bool save_as(const char* path, const char* saved_path, save_method& method) {
  std::wstring from = wide_path(path);
  std::wstring to = wide_path(saved_path);
  // Held before anything changes: a program that has the file open and would not let it be
  // removed is found here, and waited for, while nothing has changed yet; the user's right to
  // delete the file is checked too.
  held.original = hold(from);
  if (held.original == INVALID_HANDLE_VALUE) {
    return false;
  }
  auto refuse_save = [] {
    DWORD error = GetLastError();
    close_held(held.original);
    SetLastError(error);
    return false;
  };
  // A hard link leaves the first name in place, and fails when the name exists, whatever the case
  // of its letters. It is opened at once, for its removal in the undo: the original's
  // handle lets no open in between that could stop it.
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) {
    held.saved = CreateFileW(to.c_str(), holding_access, every_sharing, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held.saved == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      DeleteFileW(to.c_str()); // made a moment ago, and held by nothing that could stop this
      SetLastError(error);
      return refuse_save();
    }
    method = save_method::hard_link;
    return true;
  }
  // File systems without links (FAT, exFAT) get a move at the end, which never replaces a file;
  // until then the name must stay free. The drive says whether it makes links, where the link
  // call's error does not: Wine's FAT drives answer that access is denied.
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
      (!means_no_links(error) && drive_makes_links(held.original))) {
    SetLastError(error);
    return refuse_save(); // the name exists, or the folder may not be changed
  }
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES ||
      GetLastError() != ERROR_FILE_NOT_FOUND) {
    return refuse_save();
  }
  method = save_method::rename_at_end;
  return true;
}

void undo_save(const char* path, const char* saved_path, save_method method) {
  // The run has failed already and the original is whole under its first name: a failure here
  // has nowhere left to be reported.
  if (method == save_method::hard_link && held.saved != INVALID_HANDLE_VALUE) {
    remove_by_handle(held.saved, held.original);
  }
  close_held(held.saved);
  close_held(held.original);
  if (method != save_method::hard_link) {
    return; // nothing was renamed yet
  }
  // A name whose removal through its handle did not take (Wine's, after some opens of the file
  // by another name), or that was let go for a try of the move and not had again since: removed
  // by name, once any program that holds it lets go.
  std::wstring given = wide_path(path);
  std::wstring saved = wide_path(saved_path);
  DWORD attributes = GetFileAttributesW(saved.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  DWORD pause = first_pause_in_milliseconds;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (read_only) {
      lift_read_only(saved, attributes);
    }
    bool removed = DeleteFileW(saved.c_str()) != 0;
    DWORD error = GetLastError();
    if (read_only) {
      SetFileAttributesW(given.c_str(), attributes);
    }
    if (removed || !is_held_up(error)) {
      break;
    }
    Sleep(pause);
    pause *= 2;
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
  // The new file holds nothing yet: on failure its name is all there is to undo.
  auto discard = [&] {
    DWORD error = GetLastError();
    remove_by_handle(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    SetLastError(error);
    return false;
  };
  if (!take_access_list_of(handle, handle_of(source))) {
    return discard();
  }
  // The frame closes the handle the file is written through before the move: the file is moved
  // and removed by a second one, which keeps it open, and others kept off it, until then.
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &held.new_file, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    held.new_file = INVALID_HANDLE_VALUE;
    return discard();
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    close_held(held.new_file);
    return discard();
  }
  created.destination.descriptor = descriptor;
  created.path = bytes_of(new_path, CP_UTF8);
  return true;
}

void remove_new_file(const new_file& created) {
  // The run has failed already; a name left behind is the user's to remove. The new file may
  // have its marks already, read-only among them, which would keep its name from going.
  if (held.new_file != INVALID_HANDLE_VALUE) {
    remove_by_handle(held.new_file, INVALID_HANDLE_VALUE);
    close_held(held.new_file);
    return;
  }
  std::wstring path = wide_path(created.path.c_str());
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

placing put_in_place(const new_file& /*created*/, const char* path, const char* saved_path,
                     save_method method) {
  std::wstring target = wide_path(path);
  std::wstring saved = wide_path(saved_path);
  DWORD attributes = attributes_of(held.original);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return placing::failed;
  }
  // The new file has the original's marks before it has its name, so that whatever ends the run
  // from here on, the given name never holds a file without them. The marks are no access: a
  // system that refuses them leaves it a plain file.
  set_attributes(held.new_file, attributes & kept_attributes);
  if (method == save_method::hard_link) {
    if (!move_over(target, saved, attributes)) {
      return placing::failed;
    }
  } else {
    // Without a hard link the original is moved to the saved name, never replacing a file
    // there, and the new file takes the free given name. A run that finds the saved name taken,
    // or the given one missing, came second to another run, which is between its two moves or
    // past them: it has changed nothing, and the conversion is the other run's.
    end_if_interrupted();
    if (!move_to_free_name(target, saved)) {
      DWORD error = GetLastError();
      return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                     error == ERROR_FILE_NOT_FOUND
                 ? placing::saved_name_taken
                 : placing::failed;
    }
    if (!move_by_handle(held.new_file, target, rename_information, 0)) {
      DWORD error = GetLastError();
      // The name was the original's a moment ago. Where another run's new file took it in
      // between, the original stays the saved name beside it, as a run that came second leaves
      // the folder.
      if (!move_to_free_name(saved, target) &&
          (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        return placing::saved_name_taken;
      }
      SetLastError(error);
      return placing::failed;
    }
  }
  // The change of names on the disk, as a move that writes through waits for it.
  FlushFileBuffers(held.new_file);
  close_every_held();
  return placing::done;
}

} // namespace platform

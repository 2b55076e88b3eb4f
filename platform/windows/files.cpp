// The platform layer on Windows: files, through the C runtime and the Win32 calls it leaves out:
// the source and the destination opened, what they are, their identities and versions, and their
// flush to the disk. The frame's paths are UTF-8; every call that takes a name takes it in UTF-16
// (names.cpp), so that no code page stands between the user's name and the file. The in-place
// rewrite's names are in in_place_names.cpp, the interruptions in interruptions.cpp, the reads,
// writes and closes of the conversion in io.cpp, the console and the reports in console.cpp.
#include "platform/platform.h"
#include "platform/windows/names.h"
#include "platform/windows/windows_internal.h"

#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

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
} // namespace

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

bool flush_to_disk(file open_file) {
  // A device such as NUL has no disk to wait for.
  HANDLE handle = handle_of(open_file);
  return GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle);
}

} // namespace platform

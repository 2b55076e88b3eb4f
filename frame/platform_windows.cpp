// The platform layer on Windows: files, names and the console, through the C runtime and the
// Win32 calls it leaves out. The reads, writes and closes of the conversion are in
// platform_windows_io.cpp.
#include "platform.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

bool is_path_separator(char byte) {
  return byte == '/' || byte == '\\';
}

void prepare_process() {
  // Windows has no signal for a closed pipe: a write to one fails, which is what is wanted.
}

bool open_source(const char* path, file& source) {
  int descriptor = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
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
  int descriptor =
      _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return false;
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
  return MoveFileExA(path, saved_path, 0) != 0;
}

void undo_save(const char* path, const char* saved_path, save_method /*method*/) {
  // The set-up has failed already and the original is whole under its saved name: a failure
  // here has nowhere left to be reported.
  MoveFileExA(saved_path, path, 0);
}

bool replace_with_new_file(const char* path, file /*source*/, file& destination) {
  // The file was moved away, so its name is free: the new file is created under it, with the
  // normal attribute, and takes its access from the folder as new files do here.
  int descriptor =
      _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return false;
  }
  destination.descriptor = descriptor;
  return true;
}

void write_console_text(std::string_view text) {
  // Standard output is in the runtime's text mode, which puts a CR before every LF itself. It is
  // the last place left to report anything, so its errors go unreported.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace platform

// The operating system services the frame uses, in place of the MS-DOS ones the programs were
// written for. Each system has its own implementation; callers see only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// An open file of the C runtime.
struct file {
  int descriptor = -1;
};

// The file on disk that an open file is, whatever name led to it.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Whether a byte ends a path component.
bool is_path_separator(char byte);

// Opens an existing file, not a directory, for reading every byte unchanged.
bool open_source(const char* path, file& source, file_identity& identity);

// Creates the file for writing every byte unchanged, or empties the existing one, which keeps its
// attributes. Refuses a file without write permission, a directory, a missing folder, and the
// file `source` is (checked before anything is emptied). With `like_source`, the file gets the
// permissions, and where allowed the owner, of `source`.
bool create_destination(const char* path, file source, const file_identity& source_identity,
                        bool like_source, file& destination);

// Gives the file `from` the name `to`; fails, changing nothing, when `to` exists.
bool rename_without_replacing(const char* from, const char* to);

// Reads up to `capacity` bytes: returns how many, 0 at the end of the input, -1 on an error.
std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity);

// Writes all `count` bytes, however many calls that takes.
bool write_all(file destination, const char* bytes, std::size_t count);

// Closes the file; false when the system reports that it could not keep everything written.
bool close_file(file open_file);

// Writes text to standard output as a text-mode console stream: a CR goes before every LF.
// Errors are not reported: the programs have nowhere left to report them.
void write_console_text(std::string_view text);

} // namespace platform

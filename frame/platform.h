// The operating system services the frame uses, in place of the MS-DOS ones the programs were
// written for. Each system has its own implementation; callers see only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An open file: a POSIX file descriptor, or on Windows a descriptor of the C runtime.
struct file {
  int descriptor = -1;
};

// The file on disk that an open file is, whatever name led to it.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0; // where the system numbers files in 128 bits (ReFS)

  friend bool operator==(const file_identity&, const file_identity&) = default;
};

// Whether a byte ends a path component.
bool is_path_separator(char byte);

// The command line's arguments, the program's name first, as the frame takes them: bytes that
// name files to the calls below. On Windows they are UTF-8, read from the command line in UTF-16,
// so that every name reaches the file system as typed, whatever the code page.
std::vector<std::string> command_line_arguments(int argument_count, const char* const* arguments);

// The path with every component by its long name, where the system gives files short names too
// (MY_S~Q3E.ENV for "my settings.env"), so that the names derived from it are the file's own.
std::string long_name_of(const std::string& path);

// A path as the messages print it: in their code page, 932, where the system's names are other
// characters; a character 932 lacks is a "?".
std::string path_for_message(std::string_view path);

// Sets the process up before anything else happens: a standard output or destination that is a
// closed pipe gives a write error, never a signal that ends the program.
void prepare_process();

// Opens an existing file, not a directory, for reading every byte unchanged.
bool open_source(const char* path, file& source);

// Which file on disk an open file is; false for a device, which is none.
bool identify(file open_file, file_identity& identity);

// Opens the file for writing every byte unchanged, creating it when it does not exist, and
// emptying nothing; `existed` says whether it was there before. Fails for a directory, a missing
// folder, and a file the user may not write.
bool open_destination(const char* path, file& destination, bool& existed);

// Whether the file is marked read-only: on POSIX systems it has no write permission at all, which
// a privileged user could open for writing anyway.
bool is_read_only(file open_file);

// Empties a file on disk; a device (NUL, /dev/null) has nothing to empty.
bool empty_file(file open_file);

// How save_as gave the file its saved name.
enum class save_method {
  second_name, // the file has both names until replace_with_new_file takes the first
  renamed,     // the file has only the saved name
};

// Gives the file `path` the saved name `saved_path`, and fails, changing nothing, when that name
// exists or when the new file could not take the name `path` afterwards. Where the system allows
// it the file keeps its first name until replace_with_new_file takes it, so that a run started at
// the same moment never finds the name missing.
bool save_as(const char* path, const char* saved_path, save_method& method);

// Takes back what save_as did, after a failure of what came next: the second name is removed, or
// the file gets its first name back, without replacing anything.
void undo_save(const char* path, const char* saved_path, save_method method);

// Puts a new empty file in place of `path` in one step, with the access of `source`, the file
// save_as gave `saved_path`: its owner and group where the system allows them, and never more for
// anybody than `source` grants. `source` stays open on the file, and reads it from where it was.
// On failure `path` names the original again, as save_as left it.
bool replace_with_new_file(const char* path, const char* saved_path, file& source,
                           file& destination);

// Reads up to `capacity` bytes: returns how many, 0 at the end of the input, -1 on an error.
std::ptrdiff_t read_block(file source, char* buffer, std::size_t capacity);

// Whether the file can be read at any offset without moving its position: a regular file, not a
// pipe.
bool can_read_at(file source);

// Reads up to `capacity` bytes from `offset` on, leaving the position for read_block where it
// was: returns how many, 0 at the end of the file, -1 on an error.
std::ptrdiff_t read_block_at(file source, std::uint64_t offset, char* buffer, std::size_t capacity);

// Writes all `count` bytes, however many calls that takes.
bool write_all(file destination, const char* bytes, std::size_t count);

// Closes the file; false when the system reports that it could not keep everything written.
bool close_file(file open_file);

// Writes text to standard output as a text-mode console stream: a CR goes before every LF.
// Errors are not reported: the programs have nowhere left to report them.
void write_console_text(std::string_view text);

} // namespace platform

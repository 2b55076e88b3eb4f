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

// A file on disk as it was at one moment: which file it is, how long, and when it was last
// written, so that another program's change or replacement of it since then shows.
struct file_version {
  file_identity identity;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_fraction = 0; // in the system's own unit

  friend bool operator==(const file_version&, const file_version&) = default;
};

// Whether a byte ends a path component.
bool is_path_separator(char byte);

// The command line's arguments, the program's name first, as the frame takes them: bytes that
// name files to the calls below. On Windows they are UTF-8, read from the command line in UTF-16,
// so that every name reaches the file system as typed, whatever the code page. An argument that
// can be no name there (UTF-16 that is not valid: half of a surrogate pair) holds a byte that no
// name has in its place: the calls below find no file by it, and messages print it as "?".
std::vector<std::string> command_line_arguments(int argument_count, const char* const* arguments);

// The path with every component by its long name, where the system gives files short names too
// (MY_S~Q3E.ENV for "my settings.env"), so that the names derived from it are the file's own.
std::string long_name_of(const std::string& path);

// A path as the messages print it: in their code page, 932, where the system's names are other
// characters; a character 932 lacks is a "?".
std::string path_for_message(std::string_view path);

// Sets the process up before anything else happens: a standard output or destination that is a
// closed pipe, and a file that reaches the size limit of the process, give a write error, never
// a signal that ends the program.
void prepare_process();

// Opens an existing file, not a directory, for reading every byte unchanged.
bool open_source(const char* path, file& source);

// Which file on disk an open file is; false for a device, which is none.
bool identify(file open_file, file_identity& identity);

// The version of an open file; false for a device.
bool version_of(file open_file, file_version& version);

// The version of the file that `path` leads to now, as opening it would find it; false where
// nothing does.
bool version_at(const char* path, file_version& version);

// Opens the file for writing every byte unchanged, creating it when it does not exist, and
// emptying nothing; `existed` says whether it was there before. Fails for a directory, a missing
// folder, and a file the user may not write. A file is created only where no name is, so that a
// symbolic link to a missing file is refused, never followed to make a file where it points.
bool open_destination(const char* path, file& destination, bool& existed);

// Whether `path` is one of the system's names for the program's own standard output: on POSIX
// systems /dev/stdout, /dev/fd/1 and /proc/self/fd/1; Windows has none (CON and CONOUT$ name the
// console itself). Opened again, such a name would be the file behind standard output from its
// start, and emptied, it would lose what a redirection that appends, or the commands run before
// in a group, put there.
bool names_standard_output(const char* path);

// The program's own standard output as a destination, written where it already points, neither
// opened again nor emptied: a copy of its descriptor, which the destination's close leaves open.
// Whatever the program printed to it before goes first.
bool open_standard_output(file& destination);

// Whether the file is marked read-only: on POSIX systems it has no write permission at all, which
// a privileged user could open for writing anyway.
bool is_read_only(file open_file);

// Empties a file on disk; a device (NUL, /dev/null) has nothing to empty.
bool empty_file(file open_file);

// What a name leads to, for an in-place rewrite, which only a regular file can have.
enum class kind_of_file {
  none,    // no such file, or a folder: there is no source
  regular, // a file that can be rewritten in place
  other,   // a FIFO, a device or a socket, which has no bytes to keep under its saved name
};

// What `path` names, found without opening it (opening a FIFO waits for its writer).
kind_of_file kind_of(const char* path);

// How save_as keeps the file under its saved name.
enum class save_method {
  hard_link,     // the file has both names until put_in_place gives the first to the new file
  rename_at_end, // where no hard link can be made: the file keeps its first name alone until
                 // put_in_place renames it
};

// Gives the file `path` the saved name `saved_path` as a hard link, or, where the system makes
// none (a file system without links, a link the system refuses), makes sure that name is free
// and leaves the rename to put_in_place. Fails, changing nothing, when that name exists, or when
// a new file could not take the name `path` afterwards (a name that cannot be replaced or
// removed, a file another program holds). Either way `path` names the original until the new
// file is complete.
bool save_as(const char* path, const char* saved_path, save_method& method);

// Undoes what save_as did: the hard link is removed. Safe in a signal handler.
void undo_save(const char* path, const char* saved_path, save_method method);

// The new file of an in-place rewrite, under a temporary name beside the file it replaces.
struct new_file {
  file destination;
  std::string path;
  // The permissions to give it again once written, where writing clears some (a set-user-id
  // bit, which a write by an unprivileged user removes); 0 for none.
  unsigned mode_after_writing = 0;
};

// Makes a new empty file in the folder of `path`, under a name of its own, with the access of
// `source`: its owner and group where the system allows them, its access list, and never more
// for anybody than `source` grants.
bool create_beside(const char* path, file source, new_file& created);

// Removes the new file, which never got its name. Safe in a signal handler.
void remove_new_file(const new_file& created);

// Waits until the file's bytes are on the disk; false when the system could not keep them.
bool flush_to_disk(file open_file);

// What came of put_in_place.
enum class placing {
  done,             // the new file has the name, the original the saved name
  saved_name_taken, // another file took the saved name meanwhile: nothing changed
  failed,           // nothing changed; last_error says why
  // The change of names failed halfway, and so did its undo; last_error says why the first
  // failed. Either the given name is missing and the original has only the saved name, or the
  // given name holds the new file and the original has only the new file's temporary name.
  original_under_saved_name,
  original_under_temporary_name,
};

// Gives the complete, closed new file the name `path`, replacing the original there, which keeps
// the name `saved_path`, and waits until the change of names is on the disk. Where the original
// was left its first name alone, the saved name is taken without replacing a file there, and
// where the file system can swap two names in one step, the new file and the original swap
// theirs, so that `path` is never missing, and the original then takes the saved name. Elsewhere
// the original is renamed to the saved name and the new file takes `path` right after. A failure
// on the way undoes what was done.
placing put_in_place(const new_file& created, const char* path, const char* saved_path,
                     save_method method);

// Blocks the interruptions (on POSIX systems every signal whose default ends the program, but
// SIGPIPE and SIGXFSZ, which are ignored, SIGKILL, which nothing can block, and those of a fault in
// the program itself: SIGSEGV, SIGBUS, SIGFPE and SIGILL; on Windows
// Ctrl-C, Ctrl-Break and the closing of the console) while the names on disk change, until
// unblock_interruptions.
void block_interruptions();
void unblock_interruptions();

// From now on an interruption calls `undo` and then ends the program as the interruption
// would have. An interruption that was ignored or blocked when the program started stays so.
void undo_on_interruption(void (*undo)());

// From now on an interruption, and one blocked now, changes nothing: the run has done what it
// was asked and ends as it would have without it. Called with interruptions blocked.
void ignore_interruptions();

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

// The system's code for why the last call of this layer failed, to be read at once.
int last_error();

// The system's code for memory that could not be had.
int out_of_memory_error();

// Writes "program: path: reason" to standard error, the reason in the system's words for `error`.
// Errors are not reported: the programs have nowhere left to report them.
void report_failure(std::string_view program, std::string_view path, int error);

// The code of no system error for last_error and report_failure: the given name no longer holds
// the file as the run read it, since another program replaced or changed it.
int changed_meanwhile_error();

// Writes "program: path: what" to standard error, for what the system has no words for.
void report_fact(std::string_view program, std::string_view path, std::string_view what);

// Whether standard output is a terminal.
bool output_is_terminal();

// The name of the character set in which a terminal shows text ("UTF-8"), from the locale; empty
// where the system shows the texts by other means (the console of Windows, in UTF-16).
std::string terminal_character_set();

// Writes text to standard output as a text-mode console stream: a CR goes before every LF.
// Errors are not reported: the programs have nowhere left to report them.
void write_console_text(std::string_view text);

} // namespace platform

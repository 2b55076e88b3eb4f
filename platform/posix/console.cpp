// The console on POSIX systems, and the reports of failures on standard error.
#include "platform/platform.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace platform {

int last_error() {
  return errno;
}

int out_of_memory_error() {
  return ENOMEM;
}

int changed_meanwhile_error() {
  return -1; // no errno is negative
}

void report_fact(std::string_view program, std::string_view path, std::string_view what) {
  // Standard error is the last place left to report anything, so its errors go unreported.
  std::string line(program);
  line += ": ";
  line += path;
  line += ": ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_failure(std::string_view program, std::string_view path, int error) {
  report_fact(program, path,
              error == changed_meanwhile_error() ? "changed during the conversion"
                                                 : std::strerror(error));
}

bool output_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

std::string terminal_character_set() {
  // The one piece of the environment the programs read, and only for how text shows.
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return {}; // a locale the system lacks: the texts stay as they are
  }
  return nl_langinfo(CODESET);
}

void write_console_text(std::string_view text) {
  // Standard output is the last place left to report anything, so its errors go unreported.
  while (!text.empty()) {
    const void* line_feed = std::memchr(text.data(), '\n', text.size());
    std::size_t before_line_feed =
        line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - text.data())
                  : text.size();
    std::fwrite(text.data(), 1, before_line_feed, stdout);
    if (!line_feed) {
      return;
    }
    std::fwrite("\r\n", 1, 2, stdout);
    text.remove_prefix(before_line_feed + 1);
  }
}

} // namespace platform

// The usage text, with a message or alone, and the options that print it or the version.
#include "run/console_text.h"
#include "run/fill_in.h"
#include "run/frame.h"
#include "run/options.h"

#include <cstdio>
#include <cstdlib>

namespace {

void write_usage_text(const tool_profile& profile) {
  for (std::string_view line : profile.usage_lines) {
    platform::write_console_text(text_for_console(line));
  }
}

} // namespace

void report_usage_and_exit(const tool_profile& profile, std::optional<std::string_view> message) {
  write_usage_text(profile);
  if (message) {
    platform::write_console_text(fill_in(text_for_console(profile.message_frame), *message));
  }
  // The exit flushes standard output and closes whatever is still open.
  std::exit(status_usage_or_file_error);
}

void answer_if_option(const tool_profile& profile, std::string_view argument) {
  if (argument == "--help") {
    write_usage_text(profile);
  } else if (argument == "--version") {
    // Not one of the DOS programs' texts, so it ends as this system's own lines do: with LF, to
    // which the runtime's text mode on Windows adds the CR.
    std::string line = std::string(profile.name) + " " + SPOOL_VERSION + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  } else {
    return;
  }
  std::exit(status_converted);
}

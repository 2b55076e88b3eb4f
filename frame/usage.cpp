#include "frame.h"

#include <cstdlib>

void report_usage_and_exit(const tool_profile& profile, std::optional<std::string_view> message) {
  for (std::string_view line : profile.usage_lines) {
    platform::write_console_text(line);
  }
  if (message) {
    // Only the frame is a format: a "%" in the message is printed as it is.
    std::string_view frame = profile.message_frame;
    std::size_t slot = frame.find("%s");
    platform::write_console_text(frame.substr(0, slot));
    platform::write_console_text(*message);
    platform::write_console_text(frame.substr(slot + 2));
  }
  // The exit flushes standard output and closes whatever is still open.
  std::exit(status_usage_or_file_error);
}

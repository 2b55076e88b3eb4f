#include "console_text.h"
#include "fill_in.h"
#include "frame.h"

#include <cstdlib>

std::string fill_in(std::string_view text_with_slot, std::string_view filling) {
  std::size_t slot = text_with_slot.find("%s");
  std::string filled(text_with_slot.substr(0, slot));
  if (slot != std::string_view::npos) {
    filled += filling;
    filled += text_with_slot.substr(slot + 2);
  }
  return filled;
}

std::string message_about(std::string_view message, std::string_view path) {
  // The path is a name, not a text: it is written as the system gave it.
  return fill_in(text_for_console(message), platform::path_for_message(path));
}

void report_usage_and_exit(const tool_profile& profile, std::optional<std::string_view> message) {
  for (std::string_view line : profile.usage_lines) {
    platform::write_console_text(text_for_console(line));
  }
  if (message) {
    platform::write_console_text(fill_in(text_for_console(profile.message_frame), *message));
  }
  // The exit flushes standard output and closes whatever is still open.
  std::exit(status_usage_or_file_error);
}

#include "run/fill_in.h"

#include "platform/platform.h"
#include "run/console_text.h"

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

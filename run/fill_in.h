// How the frame fills in its texts: the one "%s" of a text takes another text, and any other "%"
// is text.
#pragma once

#include <string>
#include <string_view>

std::string fill_in(std::string_view text_with_slot, std::string_view filling);

// A message that names a path, in the form standard output shows it, the path as the messages
// print it.
std::string message_about(std::string_view message, std::string_view path);

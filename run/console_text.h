// The fixed texts as a terminal shows them. The texts are Shift-JIS; on a terminal whose
// character set is UTF-8 they are written in UTF-8, made from their Shift-JIS bytes.
#pragma once

#include <string>
#include <string_view>

// Whether standard output shows the fixed texts in UTF-8: only on a terminal whose character set
// is UTF-8. A file, a pipe or a terminal of another character set gets the Shift-JIS bytes.
bool shows_in_utf8(bool is_terminal, std::string_view character_set);

// The Shift-JIS text in UTF-8. ASCII stays as it is; a double-byte character the texts do not
// use becomes U+FFFD.
std::string utf8_of_shift_jis(std::string_view text);

// A fixed text in the form standard output shows it.
std::string text_for_console(std::string_view text);

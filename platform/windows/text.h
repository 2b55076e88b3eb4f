// Text in the code pages of Windows, for the platform layer there and its tests.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The code page of the messages, the DOS programs' Shift-JIS.
inline constexpr unsigned message_code_page = 932;

// `bytes`, read in `code_page`, as UTF-16.
std::wstring wide_of(std::string_view bytes, unsigned code_page);

// `wide` written in `code_page`; a character the code page lacks becomes "?", never a look-alike.
std::string bytes_of(std::wstring_view wide, unsigned code_page);

// The text a console shows for the messages' Shift-JIS text, with the line ends of the
// redirected output (a CR before every LF).
std::wstring console_text_of(std::string_view text);

} // namespace platform

// Text in the code pages of Windows.
#include "platform/windows/text.h"

#include <windows.h>

namespace platform {
std::wstring wide_of(std::string_view bytes, unsigned code_page) {
  // The system's conversion fails on a length of zero, so empty text returns before it.
  if (bytes.empty()) {
    return {};
  }
  // The first call only measures. The length is passed, so `bytes` needs no terminating NUL and
  // `size` counts none; with flags of 0, invalid bytes are replaced, where wide_name refuses them.
  int size =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                      size);
  return wide;
}

std::string bytes_of(std::wstring_view wide, unsigned code_page) {
  if (wide.empty()) {
    return {};
  }
  // Without best fit, "é" becomes "?" rather than "e", and "¥" rather than a backslash.
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  // For UTF-8 the system's call fails unless this pointer is null.
  const char* missing = code_page == CP_UTF8 ? nullptr : "?";
  int size = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                 nullptr, 0, missing, nullptr);
  // A failed measurement gives the empty string.
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                      size, missing, nullptr);
  return bytes;
}

std::wstring console_text_of(std::string_view text) {
  std::string with_line_ends;
  for (char byte : text) {
    // The second byte of a Shift-JIS character is 0x40 or more, so 0x0A is never half of one.
    if (byte == '\n') {
      with_line_ends += '\r';
    }
    with_line_ends += byte;
  }
  return wide_of(with_line_ends, message_code_page);
}

} // namespace platform

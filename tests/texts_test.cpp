// Every text the programs print, read back as code page 932, is the Japanese it stands for.
#include "respool_profile.h"
#include "run/console_text.h"
#include "run/texts.h"
#include "unspool_profile.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows/text.h"

#include <windows.h>
#else
#include <iconv.h>
#endif
#include <string>

namespace {

#ifdef _WIN32
// The system's own code page 932, by way of UTF-16.
[[maybe_unused]] std::string utf8_from_cp932(std::string_view text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  int wide_size =
      MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), size);
  if (wide_size == 0 && size != 0) {
    ADD_FAILURE() << "not code page 932 text";
    return {};
  }
  std::string output(text.size() * 4, '\0');
  int output_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, output.data(),
                                        static_cast<int>(output.size()), nullptr, nullptr);
  output.resize(static_cast<std::size_t>(output_size));
  return output;
}
#else
[[maybe_unused]] std::string utf8_from_cp932(std::string_view text) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "the system has no CP932 converter";
    return {};
  }
  std::string input(text);
  std::string output(text.size() * 4, '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t in_left = input.size();
  std::size_t out_left = output.size();
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "not code page 932 text";
  }
  iconv_close(converter);
  output.resize(output.size() - out_left);
  return output;
}
#endif

TEST(texts, read_as_cp932_are_the_japanese) {
  struct text_case {
    std::string_view text;
    std::string_view japanese;
  };
  const text_case cases[] = {
      {unspool_profile.usage_lines[0], "UNSPOOL <変換元ファイル> <変換先ファイル>\r\n\n"},
      {unspool_profile.usage_lines[1], "「ＰＥＬＫ」環境ファイルの各行の先頭部が\r\n"},
      {unspool_profile.usage_lines[2],
       "「&H」ではじまる16進データー部を２進データーに変換します\n"},
      {unspool_profile.usage_lines[3],
       "<変換先ファイル>が同名の場合、拡張子「*.org」で保存します\n"},
      {respool_profile.usage_lines[0], "RESPOOL <変換元ファイル> <変換先ファイル>\r\n\n"},
      {respool_profile.usage_lines[1], "「ＰＥＬＫ」環境ファイルの各行の先頭部が\r\n"},
      {respool_profile.usage_lines[2],
       "「&B」ではじまる２進データー部を16進データーに変換します\n"},
      {respool_profile.usage_lines[3],
       "<変換先ファイル>が同名の場合、拡張子「*.org」で保存します\n"},
      {message_no_source, "ソースファイルがありません"},
      {message_cannot_rename, "ソースファイル名を「%s」に変更できません"},
      {message_cannot_open_original, "ソースファイル「%s」をオープンできません"},
      {message_cannot_create, "オブジェクトファイル「%s」が作成できません"},
      {unspool_profile.message_frame, "\n%s\r\n"},
      {respool_profile.message_frame, "\r\n\n%s\r\n"},
  };
  for (const text_case& test : cases) {
#ifndef TESTS_EMULATED // the emulated system's C library has no converters to read them with
    EXPECT_EQ(utf8_from_cp932(test.text), test.japanese);
#endif
    // What a UTF-8 terminal shows.
    EXPECT_EQ(utf8_of_shift_jis(test.text), test.japanese);
  }
}

// Only a terminal whose character set is UTF-8 gets the texts in UTF-8: a file or a pipe keeps the
// Shift-JIS bytes whatever the locale, and so does a terminal of another character set.
TEST(console_text, is_utf8_only_on_a_utf8_terminal) {
  struct decision_case {
    bool is_terminal;
    std::string_view character_set;
    bool utf8;
  };
  const decision_case cases[] = {
      {true, "UTF-8", true},           {true, "utf8", true},
      {true, "ANSI_X3.4-1968", false}, {true, "EUC-JP", false},
      {true, "SHIFT_JIS", false},      {true, "", false},
      {false, "UTF-8", false},         {false, "ANSI_X3.4-1968", false},
      {true, "UTF-16", false},
  };
  for (const decision_case& test : cases) {
    EXPECT_EQ(shows_in_utf8(test.is_terminal, test.character_set), test.utf8)
        << test.is_terminal << " " << test.character_set;
  }
}

// A byte that begins a character of two bytes at the end of a text, and a character the texts do
// not use, leave the rest of the text as it is.
TEST(console_text, beyond_the_characters_of_the_texts) {
  EXPECT_EQ(utf8_of_shift_jis("a\x83"), "a\x83");
  EXPECT_EQ(utf8_of_shift_jis("\x88\x9f!"), "\xef\xbf\xbd!"); // 亜, which no text has
  EXPECT_EQ(utf8_of_shift_jis("FOO.ORG\r\n"), "FOO.ORG\r\n");
  // Lead bytes above those of the texts begin characters of two bytes too, which no text has.
  EXPECT_EQ(utf8_of_shift_jis("\xE0\x40!"), "\xef\xbf\xbd!");
  EXPECT_EQ(utf8_of_shift_jis("\xFC\x4B!"), "\xef\xbf\xbd!");
}

#ifdef _WIN32
// A console gets the texts in UTF-16, so that it shows the Japanese whatever its code page.
TEST(console_text, is_the_japanese_in_utf16) {
  EXPECT_EQ(platform::console_text_of(message_no_source),
            L"\u30bd\u30fc\u30b9\u30d5\u30a1\u30a4\u30eb\u304c\u3042\u308a\u307e\u305b\u3093");
  EXPECT_EQ(platform::console_text_of("a\nb\r\n"), L"a\r\nb\r\r\n");
}
#endif

} // namespace

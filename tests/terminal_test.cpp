// The texts on a terminal: in UTF-8 where its character set is UTF-8, the Shift-JIS bytes on any
// other; a path in a message as the system gave it.
#include "harness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(terminal, shows_the_texts_in_its_character_set) {
  struct terminal_case {
    tool program;
    std::vector<std::string> arguments;
    std::string locale;
    text_form form;
    std::string message; // a golden message, or none for the usage text alone
    std::string path;
    int status = 1;
  };
  // A name in UTF-8 whose bytes Shift-JIS would read as other characters: never converted.
  const std::string path = "\xe8\xa8\xad\xe5\xae\x9a.ORG"; // 設定
  const terminal_case cases[] = {
      {.program = tool::unspool,
       .arguments = {},
       .locale = "C.UTF-8",
       .form = text_form::utf8,
       .message = "",
       .path = ""},
      {.program = tool::respool,
       .arguments = {"nosuch.ENV"},
       .locale = "C.UTF-8",
       .form = text_form::utf8,
       .message = "no-source",
       .path = ""},
      {.program = tool::unspool,
       .arguments = {"\xe8\xa8\xad\xe5\xae\x9a.ENV"},
       .locale = "C.UTF-8",
       .form = text_form::utf8,
       .message = "cannot-rename",
       .path = path},
      {.program = tool::respool,
       .arguments = {"--help"},
       .locale = "C.UTF-8",
       .form = text_form::utf8,
       .message = "",
       .path = "",
       .status = 0},
      {.program = tool::unspool,
       .arguments = {},
       .locale = "C",
       .form = text_form::shift_jis,
       .message = "",
       .path = ""},
      {.program = tool::unspool,
       .arguments = {"--help"},
       .locale = "C",
       .form = text_form::shift_jis,
       .message = "",
       .path = "",
       .status = 0},
      {.program = tool::respool,
       .arguments = {"\xe8\xa8\xad\xe5\xae\x9a.ENV"},
       .locale = "C",
       .form = text_form::shift_jis,
       .message = "cannot-rename",
       .path = path},
  };
  for (const terminal_case& test : cases) {
#if defined(PROGRAM_EMULATOR) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The emulated system finds only the build machine's locales, whose files have the other
    // byte order: none loads, and every terminal shows the Shift-JIS bytes.
    if (test.form == text_form::utf8) {
      continue;
    }
#endif
    fs::path folder = make_scratch_folder();
    write_file(folder / "\xe8\xa8\xad\xe5\xae\x9a.ENV", "&H0F\r\n");
    write_file(folder / path, "in the way\r\n");
    program_run run =
        run_on_terminal(program_of(test.program), test.arguments, folder, test.locale);
    EXPECT_EQ(run.status, test.status) << test.locale;
    EXPECT_EQ(run.standard_output, test.message.empty()
                                       ? usage(test.program, test.form)
                                       : failure(test.program, test.message, test.path, test.form))
        << test.locale << " " << testing::PrintToString(test.arguments);
  }
}

// A preview to standard output shows the conversion on the terminal, its bytes as they are.
TEST(terminal, shows_a_preview) {
  struct preview_case {
    tool program;
    std::string destination;
    std::string source;
    std::string conversion;
  };
  const preview_case cases[] = {
      {tool::unspool, "/dev/stdout", hex_line, binary_line},
      {tool::respool, "/dev/fd/1", binary_line, "&h0F,&h3C\r\n"},
  };
  for (const preview_case& test : cases) {
    fs::path folder = make_scratch_folder();
    write_file(folder / "SETUP.ENV", test.source);
    program_run run = run_on_terminal(program_of(test.program), {"SETUP.ENV", test.destination},
                                      folder, "C.UTF-8");
    EXPECT_EQ(run.status, 0) << test.destination;
    EXPECT_EQ(run.standard_output, test.conversion) << test.destination;
  }
}

} // namespace

#include "run/naming.h"

#include <gtest/gtest.h>

namespace {

TEST(find_extension, is_the_last_dot_of_the_files_own_name) {
  struct extension_case {
    std::string_view path;
    std::size_t extension;
  };
  constexpr std::size_t none = std::string_view::npos;
  const extension_case cases[] = {
      {"FOO", none},
      {"FOO.C", 3},
      {"A.B.C", 3},
      {"SETUP.BAK.ENV", 9},
      {"SETUP.ENV.bak", 9},
      {"DIR.X/FOO", none},
      {"DIR.X/FOO.C", 9},
      {"D.X/A.B.C", 7},
      {"/home/u/.pelk/SETUP.ENV", 19},
      {"./FOO", none},
      {"./FOO.ENV", 5},
      {"../FOO", none},
      {"../../A.B", 7},
      {"a/./b/../c", none},
      {"..FOO", 1},
      {".profile", 0},
      {"dir/.env", 4},
      {"FOO.", 3},
      {"FOO..", 4},
      {"", none},
      {".", none},
      {"..", none},
      {"x/.", none},
      {"x/..", none},
#ifdef _WIN32
      {"DIR.X\\FOO", none},
      {"C:\\Users\\john.smith\\SETUP.ENV", 25},
      {"C:\\PELK\\SETUP.BAK.ENV", 17},
#else
      {"DIR.X\\FOO", 3},
#endif
  };
  for (const extension_case& test : cases) {
    EXPECT_EQ(find_extension(test.path), test.extension) << test.path;
  }
}

TEST(is_environment_extension, folds_only_ascii_letters) {
  EXPECT_TRUE(is_environment_extension(".ENV"));
  EXPECT_TRUE(is_environment_extension(".env"));
  EXPECT_TRUE(is_environment_extension(".eNv"));
  EXPECT_FALSE(is_environment_extension(".EN"));
  EXPECT_FALSE(is_environment_extension(".ENVX"));
  EXPECT_FALSE(is_environment_extension("ENV"));
  EXPECT_FALSE(is_environment_extension(".EN\xd6"));
}

TEST(with_extension, replaces_from_the_last_dot_or_appends) {
  EXPECT_EQ(with_extension("FOO.C", ".ENV"), "FOO.ENV");
  EXPECT_EQ(with_extension("A.B.C", ".ENV"), "A.B.ENV");
  EXPECT_EQ(with_extension("SETUP.BAK.ENV", ".ORG"), "SETUP.BAK.ORG");
  EXPECT_EQ(with_extension("SETUP.ENV.bak", ".ENV"), "SETUP.ENV.ENV");
  EXPECT_EQ(with_extension("DIR.X/FOO", ".ENV"), "DIR.X/FOO.ENV");
  EXPECT_EQ(with_extension("DIR.X/FOO.C", ".ENV"), "DIR.X/FOO.ENV");
  EXPECT_EQ(with_extension(".pelk/SETUP.ENV", ".ORG"), ".pelk/SETUP.ORG");
  EXPECT_EQ(with_extension("foo.env", ".ORG"), "foo.ORG");
  EXPECT_EQ(with_extension("../FOO", ".C"), "../FOO.C");
  EXPECT_EQ(with_extension("./FOO.ENV", ".ORG"), "./FOO.ORG");
  EXPECT_EQ(with_extension(".pelk", ".ENV"), ".ENV");
  EXPECT_EQ(with_extension("FOO.", ".ENV"), "FOO.ENV");
}

} // namespace

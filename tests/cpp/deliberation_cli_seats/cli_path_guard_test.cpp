#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deliberation/cli_seats/path_guard.h"

namespace cli = deliberation::cli_seats;

TEST(CliPathGuard, PathLines) {
  const char* path_lines[] = {
      "/etc/passwd",
      "~/notes.md",
      "\\\\server\\share",
      "C:\\Users\\me",
      "d:/data",
      "FILE:///etc/hosts",
      "- /etc/passwd",
      "* `~/x`",
      "> \"/srv/a\"",
      "\t  [(/srv/a)]",
      "\xf0\x9f\x93\x81 /srv/a",               // emoji
      "./relative/x",
      "../up/x",
      "1. b) /srv/a",
      "a) C:\\x",
      "3) - 2. /x",
      "\xe2\x80\x8b/srv/a",                    // zero-width space
      "\xc2\xad~/x",                           // soft hyphen
      "\xe2\x80\xae/x",                        // bidi override
      "\xef\xb8\x8f/x",                        // variation selector
      "\xf3\xa0\x80\x81/x",                    // tag character
      "\xcc\x81/x",                            // combining mark
      "C\xe2\x80\x8b:\\x",                     // hidden between drive letter and colon
      "fi\xe2\x80\x8ble:x",                    // hidden inside file:
      "\xe2\x88\x95srv",                       // division slash
      "\xe2\x81\x84srv",                       // fraction slash
      "\xe2\xa7\xb8srv",                       // big solidus
      "\xe2\x95\xb1srv",                       // box-drawing diagonal
      "\xe2\x88\x96server",                    // set minus
      "\xe2\xa7\xb5server",                    // reverse solidus operator
      "\xe2\xa7\xb9server",                    // big reverse solidus
      "\xe2\x88\xbc/x",                        // tilde operator
      "\xe2\x81\x93x",                         // swung dash
      "\xef\xbc\x8fsrv",                       // fullwidth solidus
      "\xef\xbc\xbcserver",                    // fullwidth reverse solidus
      "\xef\xbd\x9e/x",                        // fullwidth tilde
      "\xef\xbc\xa3:\\x",                      // fullwidth drive letter
      "\xcb\x9c/x",                            // small tilde, then a slash
  };
  for (const char* line : path_lines) EXPECT_TRUE(cli::is_path_line(line)) << line;
}

TEST(CliPathGuard, NotPathLines) {
  const char* other_lines[] = {
      "",
      "   ",
      "-----",
      "* * *",
      "please look at /etc/passwd",
      "1./x",                                  // a list number needs white space after it
      "e.g. /x",                               // an abbreviation stops the strip at its first letter
      "\xcb\x9cx",                             // small tilde before a letter
      "12:30 /x",
      "CC:\\x",
  };
  for (const char* line : other_lines) EXPECT_FALSE(cli::is_path_line(line)) << line;
}

TEST(CliPathGuard, HeadStripsDecorationAndNumbering) {
  EXPECT_EQ(cli::path_line_head("  - 1. b) /srv/a"), "/srv/a");
  EXPECT_EQ(cli::path_line_head("1./x"), "1./x");
  EXPECT_EQ(cli::path_line_head("2."), "");
  EXPECT_EQ(cli::path_line_head("** Note"), "Note");
  EXPECT_EQ(cli::path_line_head("\xef\xbc\xa1"), "A");  // NFKD
}

TEST(CliPathGuard, EveryLineBoundaryStartsALine) {
  for (const char* sep : {"\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8",
                          "\xe2\x80\xa9"}) {
    std::string text = std::string("see") + sep + "/etc/passwd";
    EXPECT_TRUE(cli::has_path_line({text})) << sep;
  }
  EXPECT_FALSE(cli::has_path_line({"see\t/etc/passwd"}));
}

TEST(CliPathGuard, SeveralTexts) {
  EXPECT_FALSE(cli::has_path_line({}));
  EXPECT_FALSE(cli::has_path_line({"", "plain"}));
  EXPECT_TRUE(cli::has_path_line({"", "plain", "x\n~/y"}));
}

TEST(CliPathGuard, InvisibleCharacters) {
  for (char32_t ch : {U'\u00AD', U'\u200B', U'\u2060', U'\u2066', U'\uFEFF', U'\u0301', U'\u20DD', U'\x07',
                      U'\uE000', U'\U000E0001', U'\U0001D173', U'\u115F'})
    EXPECT_TRUE(cli::invisible(ch)) << static_cast<unsigned>(ch);
  for (char32_t ch : {U'a', U' ', U'\u00A0', U'\u2028', U'\u0903', U'/', U'\u4E00'})
    EXPECT_FALSE(cli::invisible(ch)) << static_cast<unsigned>(ch);
}

/*
 * Checks how CLI output is cleaned before use: colour codes are stripped, banner and ASCII-art
 * lines are dropped, and the kept lines are joined again and trimmed. If lines were dropped and
 * fewer than 30 characters remain, a "[scrub: ...]" marker replaces the text. Dropping a line also
 * writes a record to a debug log, and the fixture reads it back. A log that cannot be written must
 * not change the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_home.h"
#include "deliberation/cli_seats/scrub.h"
#include "platform/json/json.h"

namespace cli = deliberation::cli_seats;
using platform::Value;

namespace {

class CliScrub : public cli_testing::CliHome {
 protected:
  std::vector<std::string> records() const { return log_lines("scrub-debug.jsonl"); }
};

// Its length keeps it above the 30-character limit, so tests that drop other lines get this text
// back and not the marker.
const std::string kAnswer = "The panel should adopt the second option.";  // 41 characters

}  // namespace

TEST_F(CliScrub, EmptyInputIsEmptyAndUnlogged) {
  EXPECT_EQ(cli::scrub_cli_output(""), "");
  EXPECT_TRUE(records().empty());
}

TEST_F(CliScrub, ColourCodesAloneAreNoRemoval) {
  // The remaining 14 characters are fewer than 30, but no line was dropped, so neither the marker
  // nor a log record appears.
  EXPECT_EQ(cli::scrub_cli_output("\x1b[1;32mVERDICT: AGREE\x1b[0m\n"), "VERDICT: AGREE");
  // Cursor codes with a question mark are outside the stripped set and stay in the text.
  EXPECT_EQ(cli::scrub_cli_output("\x1b[?25lhidden cursor"), "\x1b[?25lhidden cursor");
  EXPECT_TRUE(records().empty());
}

TEST_F(CliScrub, LinesKeptOrDropped) {
  // Pairs a line with whether it is dropped. Many entries come in near-miss pairs: eight dashes go
  // and seven stay, and a version at the end of a line goes while the same version followed by
  // more words stays.
  struct Case {
    std::string line;
    bool dropped;
  } cases[] = {
      {"[kestrow] governance active", true},
      {"MCP server: 3", true},
      {"MCP server: none", false},
      {"wrapper V2.0.1   ", true},
      {"wrapper v2.0.1 released today", false},
      {std::string(10 * 3, '\0'), false},  // placeholder, replaced below
      {"--------", true},
      {"-------", false},
      {"|---|---|", true},
      {"-------- a", false},
      {"\xe2\x9c\x93 Allowed: Read", true},
      {"Mode: Advisory", true},
      {"  / //_/     / ____/   / ___/", true},
      {"stand-in ____      ________ row", true},
      {"a ___ b _______ c", false},
  };
  std::string rule10, rule9;
  for (int i = 0; i < 10; ++i) rule10 += "\xe2\x95\x90";
  for (int i = 0; i < 9; ++i) rule9 += "\xe2\x95\x90";
  // Overwrites the sixth entry by index, so the position must follow if the table is reordered.
  // Ten double-line characters in a row are enough to drop a line even with text after them.
  cases[5] = {rule10 + " x", true};
  for (const auto& k : cases) {
    // The answer line follows each case so that a dropped line still leaves enough text to be
    // returned as it is.
    const std::string out = cli::scrub_cli_output(k.line + "\n" + kAnswer);
    EXPECT_EQ(out, k.dropped ? kAnswer : k.line + "\n" + kAnswer) << k.line;
  }
  // Nine such characters are one short, so the line stays.
  EXPECT_EQ(cli::scrub_cli_output(rule9 + " x\n" + kAnswer), rule9 + " x\n" + kAnswer);
}

TEST_F(CliScrub, ShortRemainderBecomesTheMarker) {
  // The first line has 27 characters, the line feed adds one and the verdict 14, which gives the
  // raw_len of 42 in the marker. The banner matches despite its different letter case.
  const std::string raw = "[Kestrow] GOVERNANCE ACTIVE\nVERDICT: AGREE";
  EXPECT_EQ(cli::scrub_cli_output(raw, Value("claude")),
            "[scrub: contaminated output, banner_hits=1, art_hits=0, raw_len=42, "
            "see ~/.kestrow/logs/scrub-debug.jsonl]");
  // The same verdict without a banner passes through, so shortness alone never triggers the
  // marker.
  EXPECT_EQ(cli::scrub_cli_output("VERDICT: AGREE"), "VERDICT: AGREE");
  // 29 characters left is too few, 30 is enough.
  EXPECT_EQ(cli::scrub_cli_output("--------\n" + std::string(29, 'a')).rfind("[scrub:", 0), 0u);
  EXPECT_EQ(cli::scrub_cli_output("--------\n" + std::string(30, 'a')), std::string(30, 'a'));
}

TEST_F(CliScrub, RecordOfAScrub) {
  // Mixes a colour code, CRLF and LF endings, a banner, an indented rule and blank lines. That
  // makes six lines, of which one counts as banner and one as art.
  const std::string raw = "\x1b[0m[Kestrow] x\r\n  ========  \r\n\n  keep  indented\n\n" + kAnswer + "  \n";
  const std::string out = cli::scrub_cli_output(raw, Value("codex"));
  // Trimming applies to the text as a whole: the indent before "keep" goes because it now starts
  // the output, while the double space and the inner blank line stay.
  EXPECT_EQ(out, "keep  indented\n\n" + kAnswer);
  auto lines = records();
  ASSERT_EQ(lines.size(), 1u);
  Value rec = platform::json::loads(lines[0]);
  const auto& m = rec.as_map();
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "source", "raw_len", "cleaned_len", "banner_hits", "ascii_art_hits",
                                            "total_lines", "raw_preview", "cleaned_preview"}));
  EXPECT_EQ(m.get("source").as_str(), "codex");
  // Measured on the input before colour codes are stripped, as is the raw preview. The text is
  // pure ASCII, so bytes and characters agree.
  EXPECT_EQ(m.get("raw_len").as_int(), static_cast<int64_t>(raw.size()));
  EXPECT_EQ(m.get("cleaned_len").as_int(), static_cast<int64_t>(out.size()));
  EXPECT_EQ(m.get("banner_hits").as_int(), 1);
  EXPECT_EQ(m.get("ascii_art_hits").as_int(), 1);
  EXPECT_EQ(m.get("total_lines").as_int(), 6);
  EXPECT_EQ(m.get("raw_preview").as_str(), raw);
  EXPECT_EQ(m.get("cleaned_preview").as_str(), out);
  // Twenty characters is the length of a UTC timestamp to the second, such as
  // 2026-01-01T00:00:00Z.
  EXPECT_EQ(m.get("ts").as_str().size(), 20u);
}

TEST_F(CliScrub, UnwritableLogChangesNothing) {
  std::filesystem::create_directories(home_ + "/.kestrow");
  // A plain file takes the folder's name, so the record cannot be written. Both outcomes, cleaned
  // text and marker, must still be returned.
  std::ofstream(home_ + "/.kestrow/logs") << "a file where the folder should be";
  EXPECT_EQ(cli::scrub_cli_output("--------\n" + kAnswer), kAnswer);
  EXPECT_EQ(cli::scrub_cli_output("--------\nshort").rfind("[scrub:", 0), 0u);
}

// Kept lines are moved down over dropped ones in the output's own buffer; terminators of
// every width must come out as single line feeds with nothing of a dropped line left.
TEST_F(CliScrub, KeptLinesCloseUpOverDroppedOnes) {
  // The separators include U+2028, U+2029, U+0085, CRLF and several control characters. In the
  // second case the indent before the answer survives because that line is not the first one kept.
  struct Case {
    std::string raw;
    std::string cleaned;
  } cases[] = {
      {"--------\u2028" + kAnswer + "\u2029MCP server: 2\x1c" + "tail", kAnswer + "\ntail"},
      {"first\r\n========\r\n\x1b[2Ksecond\u0085[Kestrow]\n\n  " + kAnswer + "  ", "first\nsecond\n\n  " + kAnswer},
      {kAnswer + "\n--------\n--------\n" + kAnswer + "\n--------", kAnswer + "\n" + kAnswer},
      {"\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\n\n\n" + kAnswer + "\x0b\x0c", kAnswer},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::scrub_cli_output(c.raw), c.cleaned) << c.raw;
}

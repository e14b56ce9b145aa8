/*
 * Checks a pair of functions that must agree: one wraps an error message in square brackets, the
 * other recognises such a reply. A message that already contains a hint word such as "quota" or
 * "denied" is only bracketed, and others get an "error: " prefix so that the detector finds a hint
 * in them too. The last test ties the two together with random messages.
 */
#include "deliberation/core/sentinel.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/text/text.h"

namespace {

using deliberation::core::is_error_sentinel;
using deliberation::core::sentinel;
using platform::Value;
namespace text = platform::text;

// Repeats whole units, so a two-byte character can be used to tell code points from bytes.
std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Null, false, zero and an empty list count as no message, just like blank text, instead of being
// printed as "False" or "0".
TEST(Sentinel, EmptyMessagesGetTheBareLabel) {
  EXPECT_EQ(sentinel(Value()), "[error: ]");
  EXPECT_EQ(sentinel(std::string_view("")), "[error: ]");
  EXPECT_EQ(sentinel(std::string_view(" \t\n ")), "[error: ]");
  EXPECT_EQ(sentinel(Value(false)), "[error: ]");
  EXPECT_EQ(sentinel(Value(0)), "[error: ]");
  EXPECT_EQ(sentinel(Value::list()), "[error: ]");
}

// Hints match in any letter case. Outer blanks are trimmed and a line feed becomes a space, but
// carriage returns and tabs inside the text stay.
TEST(Sentinel, ShapesFollowTheDetector) {
  struct Case {
    const char* message;
    const char* expected;
  } cases[] = {
      {"claude TIMED OUT after 600s", "[claude TIMED OUT after 600s]"},
      {"boom", "[error: boom]"},
      {"\n  quota hit  ", "[quota hit]"},
      {"line one\nline two: denied", "[line one line two: denied]"},
      {"keeps\rcarriage\treturns", "[error: keeps\rcarriage\treturns]"},
      {"gemini seat excluded under no_path_access", "[error: gemini seat excluded under no_path_access]"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentinel(std::string_view(c.message)), c.expected) << c.message;
  EXPECT_EQ(sentinel(Value(42)), "[error: 42]");
  // Booleans are written in the Python style, with a capital.
  EXPECT_EQ(sentinel(Value(true)), "[error: True]");
}

TEST(Sentinel, CutsAt520CodePointsBeforeTheHintTest) {
  // Six characters and 514 accented letters make exactly 520, so nothing is cut although there are
  // far more bytes.
  std::string exact = "error " + repeat("é", 514);  // 520 code points
  EXPECT_EQ(sentinel(std::string_view(exact)), "[" + exact + "]");

  // One code point over the limit. The result has 520 kept characters, the ellipsis and two
  // brackets, 523 in all.
  std::string hinted = "quota " + repeat("x", 515);  // 521
  std::string out = sentinel(std::string_view(hinted));
  EXPECT_EQ(out, "[" + hinted.substr(0, 520) + "\u2026]");
  EXPECT_EQ(text::length(out), 523u);

  // The hint starts after position 600 and is lost in the cut, so the prefix is added: 8
  // characters of "[error: ", 520 kept, the ellipsis and the bracket make 530.
  std::string late_hint = repeat("y", 600) + " failed " + repeat("z", 392);  // 1000
  out = sentinel(std::string_view(late_hint));
  EXPECT_EQ(out, "[error: " + late_hint.substr(0, 520) + "\u2026]");
  EXPECT_EQ(text::length(out), 530u);
}

// A reply counts as an error if it is blank, or if after trimming it is fully bracketed, holds a
// hint and has at most 600 code points. Hints are matched without regard to meaning, so "[no
// errors were found]" counts too.
TEST(SentinelDetector, Rules) {
  struct Case {
    std::string reply;
    bool expected;
  } cases[] = {
      {"", true},
      {" \n\t", true},
      {"[]", false},
      {"[all good]", false},
      {"[QUOTA exceeded]", true},
      {"  [rate limit]\n", true},
      {"x[quota]", false},
      {"[quota]x", false},
      {"[no errors were found]", true},
      {"[a [nested] unavailable]", true},
      {"[" + repeat("a", 591) + "timeout]", true},   // 600
      {"[" + repeat("a", 592) + "timeout]", false},  // 601
      {"[" + repeat("é", 591) + "timeout]", true},   // 600 code points, more bytes
  };
  for (const auto& c : cases) EXPECT_EQ(is_error_sentinel(std::string_view(c.reply)), c.expected) << c.reply;
  EXPECT_TRUE(is_error_sentinel(Value()));
  EXPECT_TRUE(is_error_sentinel(Value(0)));
}

TEST(Sentinel, EveryOutputIsASentinel) {
  // The fixed seed makes a failing message reproducible.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", " ", "\n", "[", "]", "error", "é", "\u2028", "x", "Quota", "\r"};
  for (int i = 0; i < 2000; ++i) {
    std::string m;
    // Up to 299 pieces of at most five characters, so both empty messages and ones well past the
    // 520 cut occur. The longest result has 530 code points, which stays within the detector's
    // 600.
    size_t n = rng() % 300;
    for (size_t k = 0; k < n; ++k) m += pieces[rng() % pieces.size()];
    EXPECT_TRUE(is_error_sentinel(std::string_view(sentinel(std::string_view(m))))) << m;
  }
}

}  // namespace

/*
 * Pins down how JSON text turns into a Value: the kind a literal gets, number limits, escapes,
 * repeated keys, and the exact error text with its position. Good input is read back through the
 * Value accessors, while bad input is caught as Error so that kind and message can be checked.
 * Text and bytes have separate entry points, which differ in how they treat a leading byte order
 * mark.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/json.h"

namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace json = platform::json;

// Checks the error kind for its callers, which then compare only the message. A text that parses
// yields "(no error)" and so fails that comparison.
std::string load_error(std::string_view text) {
  try {
    json::loads(text);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ValueError) << text;
    return e.what();
  }
  return "(no error)";
}

TEST(JsonLoad, ValuesAndKinds) {
  Value v = json::loads(R"( {"a": [1, -0, 2.5e0, true, false, null, "x"], "b": {}} )");
  const auto& a = v.get("a").as_array();
  ASSERT_EQ(a.size(), 7u);
  EXPECT_TRUE(a[0].is_small_int());
  // Without a fraction or exponent, -0 is read as the integer 0.
  EXPECT_EQ(a[1].as_int(), 0);
  EXPECT_TRUE(a[2].is_float());
  EXPECT_EQ(a[2].as_float(), 2.5);
  EXPECT_TRUE(a[3].as_bool());
  EXPECT_TRUE(a[5].is_null());
  EXPECT_EQ(a[6].as_str(), "x");
  EXPECT_TRUE(v.get("b").is_map());
}

TEST(JsonLoad, NamedConstantsAndRanges) {
  // A literal too large for a double becomes infinity and one too small becomes zero, with no
  // error. 4.9e-324 is the smallest positive double and must not be rounded away.
  Value v = json::loads("[NaN, Infinity, -Infinity, 1e400, -1e400, 1e-400, 4.9e-324]");
  const auto& a = v.as_array();
  EXPECT_TRUE(std::isnan(a[0].as_float()));
  EXPECT_EQ(a[1].as_float(), HUGE_VAL);
  EXPECT_EQ(a[2].as_float(), -HUGE_VAL);
  EXPECT_EQ(a[3].as_float(), HUGE_VAL);
  EXPECT_EQ(a[4].as_float(), -HUGE_VAL);
  EXPECT_EQ(a[5].as_float(), 0.0);
  EXPECT_EQ(a[6].as_float(), 4.9e-324);
}

TEST(JsonLoad, IntegersBeyondInt64AreKeptWhole) {
  EXPECT_EQ(json::loads("9223372036854775807").as_int(), INT64_MAX);
  EXPECT_EQ(json::loads("-9223372036854775808").as_int(), INT64_MIN);
  // One below the int64 minimum no longer fits, so the kind changes to BigInt and the digits read
  // back exactly.
  Value big = json::loads("-9223372036854775809");
  ASSERT_EQ(big.kind(), Value::Kind::BigInt);
  EXPECT_EQ(big.big_int_digits(), "-9223372036854775809");
  // 500 digits also exceed the range of a double, so a detour through floating point would show.
  std::string digits(500, '7');
  EXPECT_EQ(json::loads(digits).big_int_digits(), digits);
}

TEST(JsonLoad, EscapesAndSurrogates) {
  // The length 11 includes the final zero byte, which a plain C string would lose: eight single
  // bytes, two for U+00E9 and the zero.
  EXPECT_EQ(json::loads(R"("\"\\\/\b\f\n\r\t\u00e9\u0000")").as_str(), std::string("\"\\/\b\f\n\r\t\xC3\xA9\0", 11));
  // The two halves join into one character: 10000 + (3D << 10) + 200 = 1F600 in hex.
  EXPECT_EQ(json::loads(R"("\ud83d\ude00")").as_str(), "\xF0\x9F\x98\x80");
  // Lone halves are kept as their encoded surrogates.
  EXPECT_EQ(json::loads(R"("\ud800x")").as_str(), "\xED\xA0\x80x");
  // Low before high is no pair, so each half is encoded alone in three bytes.
  EXPECT_EQ(json::loads(R"("\udc00\ud800")").as_str(), "\xED\xB0\x80\xED\xA0\x80");
  // The escape after the high half is not a low half, so it must still be read as its own
  // character. The expected literal is split because A would otherwise count as a hex digit of
  // \x80.
  EXPECT_EQ(json::loads(R"("\ud800\u0041")").as_str(), "\xED\xA0\x80" "A");
  EXPECT_EQ(json::loads("\"\x7f\xC3\xA9\"").as_str(), "\x7f\xC3\xA9");
}

TEST(JsonLoad, DuplicateKeysKeepFirstPlaceLastValue) {
  Value v = json::loads(R"({"a": 1, "b": 2, "a": 3})");
  const auto& e = v.as_map().entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].first, "a");
  EXPECT_EQ(e[0].second.as_int(), 3);
  EXPECT_EQ(e[1].first, "b");
}

TEST(JsonLoad, BigObjectWithRepeatedKeys) {
  std::string text = "{";
  const int n = 20000;
  // Every key comes twice, with i in the first round and i + 20000 in the second, so k0 ends as
  // 20000 and the last key as 39999. With 40000 members, a linear search for each key would be
  // very slow.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < n; ++i) {
      // At first the text is only the opening brace, so the first member gets no comma.
      if (text.size() > 1) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i + round * n);
    }
  text += "}";
  Value v = json::loads(text);
  const auto& e = v.as_map().entries();
  ASSERT_EQ(e.size(), static_cast<size_t>(n));
  EXPECT_EQ(e[0].first, "k0");
  EXPECT_EQ(e[0].second.as_int(), n);
  EXPECT_EQ(e[n - 1].second.as_int(), 2 * n - 1);
}

// A number ends where its grammar ends, so "01" is 0 followed by extra data, and "1." is 1
// followed by a stray dot.
TEST(JsonLoad, ErrorTexts) {
  // Positions count characters and not bytes, char from 0, line and column from 1. In the last
  // case the newline is char 6 and the stray x is char 11, so its column is 11 - 6 = 5; counted in
  // bytes it would be 16.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"  \n ", "Expecting value: line 2 column 2 (char 4)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"{\"a\": }", "Expecting value: line 1 column 7 (char 6)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
      {"{'a': 1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"1 2", "Extra data: line 1 column 3 (char 2)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\ud800\\uzzzz\"", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
      {"\xEF\xBB\xBF{}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
      {"nul", "Expecting value: line 1 column 1 (char 0)"},
      {"\xC3\xA9\xF0\x9F\x98\x80\n\xC3\xA9x", "Expecting value: line 1 column 1 (char 0)"},
      {"[\"\xC3\xA9\xF0\x9F\x98\x80\",\n\"\xC3\xA9\" x]", "Expecting ',' delimiter: line 2 column 5 (char 11)"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.message) << c.text;
}

TEST(JsonLoad, DeepNestingFailsWithRecursionError) {
  EXPECT_EQ(json::loads(std::string(900, '[') + std::string(900, ']')).as_array().size(), 1u);
  for (char open : {'[', '{'}) {
    std::string deep;
    // The brackets are never closed, so the depth limit must strike before the parser can complain
    // about the end of the text.
    for (int i = 0; i < 100000; ++i) deep += open == '[' ? "[" : "{\"k\":";
    try {
      json::loads(deep);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::RecursionError);
      EXPECT_NE(std::string(e.what()).find("maximum recursion depth"), std::string::npos);
    }
  }
}

TEST(JsonLoad, BytesStripTheBomAndCheckUtf8) {
  // The byte form drops a leading byte order mark, which the text form refuses.
  EXPECT_EQ(json::loads_bytes("\xEF\xBB\xBF[1]").as_array().size(), 1u);
  // Strict UTF-8 forbids encoded surrogates, but here they pass the check and are kept.
  EXPECT_EQ(json::loads_bytes("\"\xED\xA0\x80\"").as_str(), "\xED\xA0\x80");
  try {
    // The position counts bytes from 0: the bracket is 0, the quote 1 and the bad byte 2.
    json::loads_bytes("[\"\xFF\"]");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::UnicodeDecodeError);
    EXPECT_STREQ(e.what(), "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte");
  }
}

}  // namespace

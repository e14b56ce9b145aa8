// str() and repr() of plain values, and the bytes decoders' Python error texts.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "support/fake_host.h"

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// Items inside a container print by repr, so "it's" gets double quotes to avoid escaping its
// apostrophe. A one-item tuple keeps its comma, and an empty set prints as set() because {} is the
// empty map. Only a bare string differs between str_of and repr_of.
TEST(TextRepr, ContainersAsPythonPrintsThem) {
  const Value v = Value::list({Value(), true, 1, 2.5, "it's", Value::tuple({1}), Value::tuple(),
                               Value::set(), Value::set({1, 2}), Value(Map{{"a", Value::list()}}),
                               Value::big_int("-123456789012345678901234567890")});
  EXPECT_EQ(text::repr_of(v),
            "[None, True, 1, 2.5, \"it's\", (1,), (), set(), {1, 2}, {'a': []}, "
            "-123456789012345678901234567890]");
  EXPECT_EQ(text::str_of(v), text::repr_of(v));
  EXPECT_EQ(text::str_of(Value("a'b")), "a'b");
  EXPECT_EQ(text::repr_of(Value(Map{})), "{}");
}

// The text comes from FakeObject::text() and stays unquoted even inside a list.
TEST(TextRepr, HostObjectsGiveTheirOwnText) {
  const Value obj = testing_support::fake_object("Review");
  EXPECT_EQ(text::str_of(obj), "<Review>");
  EXPECT_EQ(text::repr_of(Value::list({obj})), "[<Review>]");
}

TEST(TextRepr, StrEscapes) {
  EXPECT_EQ(text::repr_str("a\tb\n\\"), "'a\\tb\\n\\\\'");
  // With both kinds of quote present, single quotes enclose the text and the inner single quote is
  // escaped.
  EXPECT_EQ(text::repr_str("'\""), "'\\'\"'");
  // The input is U+D800, U+00A0, U+2028 and U+E0001; the escape widens from two to four to eight
  // hex digits with the code point.
  EXPECT_EQ(text::repr_str("\xED\xA0\x80\xC2\xA0\xE2\x80\xA8\xF3\xA0\x80\x81"), "'\\ud800\\xa0\\u2028\\U000e0001'");
  EXPECT_EQ(text::repr_str("\xC3\xA9"), "'\xC3\xA9'");
}

// The reported range covers the bytes that formed a valid beginning: E2 28 blames byte 0 alone,
// but E2 82 28 blames 0-1. An encoded surrogate already fails at its second byte, so only ED is
// named.
TEST(TextRepr, StrictDecodeErrorTexts) {
  struct Case {
    std::string_view in;
    const char* error;
  } cases[] = {
      {"ab\xFF", "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte"},
      {"\xE2\x28", "'utf-8' codec can't decode byte 0xe2 in position 0: invalid continuation byte"},
      {"\xE2\x82\x28", "'utf-8' codec can't decode bytes in position 0-1: invalid continuation byte"},
      {"x\xF0\x9F\x98", "'utf-8' codec can't decode bytes in position 1-3: unexpected end of data"},
      {"\xED\xA0\x80", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(text::decode_utf8_strict(c.in, &error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(text::decode_utf8_strict("\xFF"));  // no error text wanted
  EXPECT_EQ(*text::decode_utf8_strict("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // Each of the three bytes gets its own U+FFFD, not one for the whole sequence.
  EXPECT_EQ(text::decode_utf8_replace("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The lone surrogate stays as it is, while the ligature U+FB01 expands to two letters in all but
// lower().
TEST(TextRepr, SurrogatesPassThroughCaseAndNormalisation) {
  const std::string s = "A\xED\xB0\x80\xEF\xAC\x81";  // A, U+DC00, U+FB01
  EXPECT_EQ(text::lower(s), "a\xED\xB0\x80\xEF\xAC\x81");
  EXPECT_EQ(text::upper(s), "A\xED\xB0\x80" "FI");
  EXPECT_EQ(text::casefold(s), "a\xED\xB0\x80" "fi");
  EXPECT_EQ(text::nfkd(s), "A\xED\xB0\x80" "fi");
}

}  // namespace

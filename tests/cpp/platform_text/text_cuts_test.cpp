// Code-point walking, views and cuts: the edges a differential test cannot reach
// (views into the input, invalid bytes, extreme indices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/text/text.h"

namespace text = platform::text;

namespace {

const std::string SURROGATE = "\xED\xA0\x80";  // U+D800 as our texts carry it

TEST(TextCuts, StripViewAndSplitsPointIntoTheInput) {
  const std::string s = "\xE3\x80\x80 ab \xC2\x85";
  const std::string_view v = text::strip_view(s);
  EXPECT_EQ(v, "ab");
  EXPECT_EQ(v.data(), s.data() + 4);
  for (std::string_view part : text::splitlines("x\ny"))
    EXPECT_TRUE(part == "x" || part == "y");
  const std::string lines = "one\r\ntwo";
  EXPECT_EQ(text::splitlines(lines)[1].data(), lines.data() + 5);
}

TEST(TextCuts, ExtremeSliceIndicesClamp) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(text::slice("h\xC3\xA9llo", lo, hi), "h\xC3\xA9llo");
  EXPECT_EQ(text::slice("h\xC3\xA9llo", 1, 2), "\xC3\xA9");
  EXPECT_EQ(text::slice("abc", hi, lo), "");
  EXPECT_EQ(text::byte_offset("a\xC3\xA9", 99), 3u);
  EXPECT_EQ(text::prefix("", 5), "");
  EXPECT_EQ(text::suffix("abc", 0), "");
}

TEST(TextCuts, SurrogatesCountAsOneCodePoint) {
  const std::string s = "a" + SURROGATE + "b";
  EXPECT_EQ(text::length(s), 3u);
  EXPECT_EQ(text::decode(s), (std::u32string{U'a', char32_t{0xD800}, U'b'}));
  EXPECT_EQ(text::encode(text::decode(s)), s);
  EXPECT_EQ(text::slice(s, 1, 2), SURROGATE);
  EXPECT_TRUE(text::has_surrogate(s));
  EXPECT_FALSE(text::has_surrogate("\xED\x9F\xBF"));  // U+D7FF
}

TEST(TextCuts, InvalidBytesNeverFailAndAgreeWithLength) {
  // Outside the contract, but nothing may crash or read past the end.
  for (std::string_view bad : {"\xFF", "a\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\xC0\xAF", "\xF0\x9F\x98"}) {
    const std::u32string cps = text::decode(bad);
    EXPECT_EQ(text::length(bad), cps.size());
    EXPECT_LE(text::byte_offset(bad, cps.size()), bad.size());
    text::strip(bad);
    text::lower(bad);
    text::nfkd(bad);
    text::repr_str(bad);
  }
  EXPECT_EQ(text::decode("a\xE2\x82" "b"), (std::u32string{U'a', char32_t{0xFFFD}, U'b'}));
}

TEST(TextCuts, EncodeReplacesCodePointsBeyondUnicode) {
  EXPECT_EQ(text::encode(std::u32string{char32_t{0x110000}}), "\xEF\xBF\xBD");
  EXPECT_EQ(text::encode(std::u32string{char32_t{0x10FFFF}}), "\xF4\x8F\xBF\xBF");
}

TEST(TextCuts, RstripDoesNotMistakeATruncatedSequenceForSpace) {
  // "\x80\x80" (the tail of U+3000 without its lead) is not white space.
  EXPECT_EQ(text::rstrip("a\x80\x80"), "a\x80\x80");
  EXPECT_EQ(text::rstrip("a\xE3\x80\x80"), "a");
}

TEST(TextCuts, ReplaceWithEmptyPatternInsertsBetweenCodePoints) {
  EXPECT_EQ(text::replace("\xC3\xA9" "b", "", "-"), "-\xC3\xA9-b-");
  EXPECT_EQ(text::replace("", "", "x"), "x");
  EXPECT_EQ(text::join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(text::join({}, ", "), "");
}

}  // namespace

TEST(TextCuts, HeadAndTailViewsPointIntoTheInput) {
  const std::string s = "a\xC3\xA9" + SURROGATE + "\xF0\x9F\x98\x80z";  // a é U+D800 😀 z
  for (size_t n = 0; n <= 7; ++n) {
    EXPECT_EQ(text::prefix_view(s, n), text::prefix(s, n)) << n;
    EXPECT_EQ(text::suffix_view(s, n), text::suffix(s, n)) << n;
    EXPECT_EQ(text::longer_than(s, n), text::length(s) > n) << n;
  }
  EXPECT_EQ(text::suffix_view(s, 2).data(), s.data() + s.size() - 5);
  EXPECT_EQ(text::prefix_view(s, 2).data(), s.data());
  EXPECT_FALSE(text::longer_than("", 0));
  EXPECT_TRUE(text::longer_than(std::string(10, 'x'), 9));
  EXPECT_EQ(text::space_at("a\xE3\x80\x80", 1), 3u);  // U+3000
  EXPECT_EQ(text::space_at("\x1c", 0), 1u);
  EXPECT_EQ(text::space_at("\xE2\x80\x8B", 0), 0u);  // U+200B is no white space
}

// Cuts that stop at a count inside long ASCII runs (read eight bytes at a time) agree with
// a walk of one code point at a time, at every count.
TEST(TextCuts, CountedCutsInsideLongAsciiRuns) {
  const std::string s = std::string(21, 'a') + "\xC3\xA9" + std::string(9, 'b') + SURROGATE + std::string(16, 'c') +
                        "\xF0\x9F\x98\x80" + std::string(7, 'd');
  std::vector<size_t> starts;  // byte offset of each code point, then the end
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(s.size());
  const size_t n_cps = starts.size() - 1;
  for (size_t n = 0; n <= n_cps + 2; ++n) {
    const size_t expected = starts[std::min(n, n_cps)];
    EXPECT_EQ(text::byte_offset(s, n), expected) << n;
    EXPECT_EQ(text::prefix_view(s, n).size(), expected) << n;
    EXPECT_EQ(text::prefix(s, n).size(), expected) << n;
    EXPECT_EQ(text::longer_than(s, n), n_cps > n) << n;
  }
}

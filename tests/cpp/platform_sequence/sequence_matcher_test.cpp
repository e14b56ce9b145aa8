/*
 * Checks a matcher that is built from the second sequence, b, and then compared with one or more
 * first sequences, a. The tests pin block positions, the ratio 2 * matched / combined length, its
 * cheaper upper bounds and the rule that keeps very frequent elements of b from starting a match.
 * Tie-breaking matters as much as arithmetic, because it decides which blocks are found.
 */
#include "platform/sequence/sequence_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace seq = platform::sequence;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// Blocks are {start in a, start in b, length}: ab matches at 0 and 0, cd at 3 and 2. The
// zero-length last block marks both ends, 5 and 4. Four matched elements give 2 * 4 / (5 + 4).
TEST(SequenceMatcher, MatchingBlocksAsDifflibDocuments) {
  seq::ByteSequenceMatcher sm("abcd");
  std::vector<seq::Block> expected{{0, 0, 2}, {3, 2, 2}, {5, 4, 0}};
  EXPECT_EQ(sm.matching_blocks("abxcd"), expected);
  EXPECT_DOUBLE_EQ(sm.ratio("abxcd"), 8.0 / 9.0);
}

TEST(SequenceMatcher, LongestMatchPrefersEarliestInAThenInB) {
  // " abcd" and "abcd abcd": difflib's own example gives (0, 4, 5).
  seq::ByteSequenceMatcher sm("abcd abcd");
  EXPECT_EQ(sm.find_longest_match(" abcd", 0, 5, 0, 9), (seq::Block{0, 4, 5}));
  seq::ByteSequenceMatcher tie("xaxa");
  // Both a's in "xaxa" give a match of length 1, so the one at index 1 wins over the one at 3.
  EXPECT_EQ(tie.find_longest_match("a", 0, 1, 0, 4), (seq::Block{0, 1, 1}));
}

TEST(SequenceMatcher, PopularElementsLeaveOnlyTheCommonPrefix) {
  const std::string ab = repeat("ab", 150), ba = repeat("ba", 150);
  seq::ByteSequenceMatcher popular(ba);
  EXPECT_TRUE(popular.is_popular('a'));
  // Both letters are popular, so a match can only grow from the start of the range. The strings
  // differ at their first element, which leaves nothing; identical strings still match in full.
  EXPECT_EQ(popular.ratio(ab), 0.0);
  EXPECT_EQ(seq::ByteSequenceMatcher(ab).ratio(ab), 1.0);
  // 199 elements: nothing is popular.
  const std::string short_b = ba.substr(0, 199);
  EXPECT_FALSE(seq::ByteSequenceMatcher(short_b).is_popular('a'));
  EXPECT_GT(seq::ByteSequenceMatcher(short_b).ratio(ab.substr(0, 199)), 0.99);
}

TEST(SequenceMatcher, PopularThresholdIsMoreThanOnePercentPlusOne) {
  // 300 elements: popular above 4 occurrences.
  std::string b = repeat("q", 296) + "zzzz";
  seq::ByteSequenceMatcher sm(b);
  EXPECT_FALSE(sm.is_popular('z'));
  EXPECT_TRUE(sm.is_popular('q'));
  // Five occurrences in 300 elements is the first count above 300 / 100 + 1 = 4, while zzzz sits
  // exactly on the limit and stays.
  std::u32string b32 = std::u32string(295, U'q') + U"\u00e9\u00e9\u00e9\u00e9\u00e9";
  seq::SequenceMatcher wide(b32);
  EXPECT_TRUE(wide.is_popular(U'\u00e9'));
}

// Two empty sequences count as equal, which settles the 0 / 0 case as 1. With one side empty, only
// the end marker remains.
TEST(SequenceMatcher, EmptySequences) {
  EXPECT_EQ(seq::ByteSequenceMatcher("").ratio(""), 1.0);
  EXPECT_EQ(seq::ByteSequenceMatcher("").ratio("abc"), 0.0);
  EXPECT_EQ(seq::ByteSequenceMatcher("abc").quick_ratio(""), 0.0);
  EXPECT_EQ(seq::ByteSequenceMatcher("").matching_blocks("abc"), (std::vector<seq::Block>{{3, 0, 0}}));
}

TEST(SequenceMatcher, UpperBoundsNeverBelowRatio) {
  seq::ByteSequenceMatcher sm("we should delay the launch by two weeks until the security audit is finished");
  const std::string a = "we should delay the launch by two weeks so the security audit can finish first";
  EXPECT_LE(sm.ratio(a), sm.quick_ratio(a));
  EXPECT_LE(sm.quick_ratio(a), sm.real_quick_ratio(a));
  // 67 characters match out of 78 + 76.
  EXPECT_EQ(sm.ratio(a), 134.0 / 154.0);
}

TEST(SequenceMatcher, OneMatcherServesSeveralThreads) {
  const std::string b = repeat("the quick brown fox jumps over the lazy dog ", 8);
  seq::ByteSequenceMatcher sm(b);
  const double expected = sm.ratio("a quick brown dog jumps over the lazy fox");
  std::vector<std::thread> threads;
  std::vector<double> got(8);
  // Each thread writes its own slot of a vector that is not resized, so the matcher is the object
  // under test for sharing.
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) got[t] = sm.ratio("a quick brown dog jumps over the lazy fox");
    });
  for (auto& th : threads) th.join();
  for (double g : got) EXPECT_EQ(g, expected);
}

// Counting bytes would give 2 * 2 / 5 for the first pair instead of 2 * 1 / 3.
TEST(SequenceMatcher, TextRatioComparesCodePoints) {
  // "é" is one element, not two bytes.
  EXPECT_EQ(seq::ratio("\xc3\xa9", "\xc3\xa9x"), 2.0 * 1 / 3);
  EXPECT_EQ(seq::ratio("abc", "abd"), 2.0 * 2 / 6);
}

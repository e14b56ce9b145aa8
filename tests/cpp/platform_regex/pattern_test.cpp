// The Pattern API: offsets, groups, anchored forms, iteration, templates, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/error.h"
#include "platform/regex/regex.h"

namespace rx = platform::regex;

namespace {

TEST(RegexPattern, GroupsByNumberAndName) {
  // The third group sits in the alternative that is not taken, so it exists in the count but takes
  // no part in the match.
  const auto p = rx::Pattern::compile(R"((?P<key>\w+)=(?P<value>\S+)|(x))");
  EXPECT_EQ(p->group_count(), 3u);
  const auto m = p->search("  mode=fast ");
  ASSERT_TRUE(m);
  // Two leading spaces put the start at 2, and the nine bytes of "mode=fast" put the end at 11.
  EXPECT_EQ(m->start(), 2u);
  EXPECT_EQ(m->end(), 11u);
  EXPECT_EQ(m->group(1), "mode");
  EXPECT_EQ(m->group("value"), std::optional<std::string_view>("fast"));
  EXPECT_FALSE(m->matched(3));
  // group() gives an empty string for a group that did not take part; only matched() and
  // group_opt() tell that from a group that matched nothing. An unknown name gives an empty
  // optional here, not an exception.
  EXPECT_EQ(m->group(3), "");
  EXPECT_FALSE(m->group_opt(3));
  EXPECT_FALSE(m->group("missing"));
}

TEST(RegexPattern, OffsetsAreBytesOfTheOriginalText) {
  // A lone surrogate (ED A0 80) stays in the text the match refers to.
  const std::string subject = "\xc3\xa9x\xed\xa0\x80y";
  const auto m = rx::Pattern::compile(R"(x.y)")->search(subject);
  ASSERT_TRUE(m);
  // The first character takes bytes 0 and 1, so x is at 2. The dot consumes the three surrogate
  // bytes 3 to 5 as one character, y is at 6 and the end is 7.
  EXPECT_EQ(m->start(), 2u);
  EXPECT_EQ(m->end(), 7u);
  EXPECT_EQ(m->group(), "x\xed\xa0\x80y");
}

TEST(RegexPattern, MatchAndFullmatchAnchor) {
  const auto p = rx::Pattern::compile("ab|a");
  EXPECT_TRUE(p->match("abc"));
  EXPECT_FALSE(p->match("cab"));
  EXPECT_TRUE(p->match("cab", 1));
  // ^ holds only at the real start, not at pos, as in Python.
  EXPECT_FALSE(rx::Pattern::compile("^a")->match("ba", 1));
  // fullmatch backtracks to the alternative that ends at the end.
  const auto full = rx::Pattern::compile("a|ab")->fullmatch("ab");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->group(), "ab");
  EXPECT_FALSE(p->fullmatch("abc"));
  // A start position far past the three bytes of text is not an error: the empty match is still
  // found.
  EXPECT_TRUE(rx::Pattern::compile("x*")->search("abc", 99));
}

TEST(RegexPattern, EmptyMatchesFollowPython) {
  const auto p = rx::Pattern::compile("x*");
  std::vector<std::pair<size_t, size_t>> spans;
  for (const auto& m : p->finditer("abxd")) spans.emplace_back(m.start(), m.end());
  // The x at 2 is matched as (2, 3), and an empty match directly after it at 3 still counts. That
  // is why sub below puts two dashes between b and d: one replaces x, the other the empty match.
  const std::vector<std::pair<size_t, size_t>> expected = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}};
  EXPECT_EQ(spans, expected);
  EXPECT_EQ(p->sub("-", "abxd"), "-a-b--d-");
  // The limit of 2 is used up by the empty matches at 0 and 1, so the x stays.
  EXPECT_EQ(p->sub("-", "abxd", 2), "-a-bxd");
  const auto parts = rx::Pattern::compile(R"(\b)")->split("a b");
  // The boundaries at 0, 1, 2 and 3 are four empty cuts, which leave five parts, the outer two
  // empty.
  const std::vector<std::optional<std::string>> expected_parts = {"", "a", " ", "b", ""};
  EXPECT_EQ(parts, expected_parts);
}

TEST(RegexPattern, SplitKeepsGroupsAndHonoursMaxsplit) {
  const auto p = rx::Pattern::compile("(-)|(\\+)");
  // Each cut adds both groups after its piece, with nullopt for the one that did not match. Two
  // cuts therefore give three pieces and four group entries, and the rest, "c+d", stays whole.
  const std::vector<std::optional<std::string>> expected = {"a", "-", std::nullopt, "b", std::nullopt, "+", "c+d"};
  EXPECT_EQ(p->split("a-b+c+d", 2), expected);
}

TEST(RegexPattern, SubTemplatesAndCallables) {
  const auto p = rx::Pattern::compile(R"((?P<k>\w+)=(\w+)?)");
  // In the second match group 2 is unmatched and expands to nothing, hence ":b". The template's \n
  // becomes a newline, while \- keeps its backslash; an unknown escape of a letter, such as \q
  // below, is an error instead.
  EXPECT_EQ(p->sub(R"(\2:\g<k>\n\-\g<0>)", "a=1 b="), "1:a\n\\-a=1 :b\n\\-b=");
  EXPECT_EQ(p->sub([](const rx::Match& m) { return std::string(m.group(1)) + "!"; }, "a=1 b=2"), "a! b!");
  const std::pair<const char*, const char*> bad[] = {
      {R"(\q)", R"(bad escape \q at position 0)"},
      {R"(\3)", "invalid group reference 3 at position 1"},
      {R"(\g<x)", "missing >, unterminated name at position 3"},
      {R"(\g<nope>)", "unknown group name 'nope'"},
  };
  for (const auto& [repl, message] : bad) {
    try {
      // Checked even though nothing matches.
      p->sub(repl, "   ");
      // Reached only when sub returns normally, so a bad template that is accepted fails the test.
      ADD_FAILURE() << repl;
    } catch (const platform::Error& e) {
      // Python raises IndexError for an unknown name, re.error (a ValueError) for the rest.
      const bool unknown_name = std::string(e.what()).starts_with("unknown group name");
      EXPECT_EQ(e.kind(), unknown_name ? platform::ErrorKind::IndexError : platform::ErrorKind::ValueError);
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(RegexPattern, OneCompiledPatternServesManyThreads) {
  const auto p = rx::Pattern::compile(R"(\b(?:retry[\s-]*after)[:\s]+(\d+)\s*(?:s|sec)\b)", rx::IGNORECASE);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // With i below 500 the ranges of the threads never overlap, so a group read from another
        // thread's match shows up as a wrong number.
        const std::string n = std::to_string(t * 1000 + i);
        const std::string text = "[error] Retry-After: " + n + " sec, " + std::string(static_cast<size_t>(i % 7), 'x');
        const auto m = p->search(text);
        if (!m || m->group(1) != n) ++wrong;
      }
    });
  }
  // The threads use the pattern, the counter and their loop data through references to locals, so
  // they must be joined before the count is read and the test returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RegexPattern, DeepBacktrackingOutgrowingTheJitStackStillMatches) {
  std::string subject;
  // The subject grows to 300000 bytes, and the repeated group can leave a backtracking point for
  // each one. The last repetition decides what group 1 holds, which is "b".
  for (int i = 0; i < 150000; ++i) subject += "ab";
  const auto m = rx::Pattern::compile("(a|b)*$")->search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end(), subject.size());
  EXPECT_EQ(m->group(1), "b");
}

TEST(RegexPattern, KeepsPatternTextAndFlags) {
  const auto p = rx::Pattern::compile(R"(\bquota\b)", rx::IGNORECASE);
  EXPECT_EQ(p->pattern(), R"(\bquota\b)");
  EXPECT_EQ(p->flags(), rx::IGNORECASE);
  EXPECT_TRUE(p->contains("QUOTA hit"));
  EXPECT_FALSE(p->contains("quotas"));
}

}  // namespace

// The re sets against PCRE2's own classes: the translator may use PCRE2's \w, \d and \b
// only when they are the host's, and its spelled-out \b must match where PCRE2's does.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/regex/code_point_set.h"
#include "platform/regex/python_sets.h"
#include "platform/text/text.h"

namespace rx = platform::regex::detail;

namespace {

// A pattern compiled in UTF and UCP mode, so that its classes and boundaries follow Unicode
// properties. A pattern that fails to compile leaves code null, so the tests assert on code before
// they match. Matching writes to the shared match data even from const methods, so one object must
// not serve several threads at once.
struct Compiled {
  explicit Compiled(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
    data.reset(pcre2_match_data_create(4, nullptr));
  }
  // The byte offsets of the character boundaries where the pattern matches.
  std::vector<size_t> starts(const std::string& subject) const {
    std::vector<size_t> out;
    // The end of the text is tried too, since a boundary can lie there. Offsets on UTF-8
    // continuation bytes are skipped because UTF mode accepts only character starts: for a
    // two-byte character followed by "-", the offsets tried are 0, 2 and 3.
    for (size_t at = 0; at <= subject.size(); ++at) {
      if (at < subject.size() && (subject[at] & 0xC0) == 0x80) continue;
      // Anchoring limits the attempt to this very offset; otherwise a later match would be
      // credited to each offset before it. No match and errors both come back negative.
      if (pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), at, PCRE2_ANCHORED,
                      data.get(), nullptr) >= 0)
        out.push_back(at);
    }
    return out;
  }
  bool matches_whole(const std::string& subject) const {
    return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get(), nullptr) >= 0;
  }
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code{nullptr, pcre2_code_free};
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data{nullptr, pcre2_match_data_free};
};

TEST(RegexPythonSets, Pcre2ClassesAreUsedOnlyWhereTheyAreTheHosts) {
  if (!rx::pcre2_classes_are_pythons()) GTEST_SKIP() << "PCRE2's classes differ here: patterns spell them out";
  const Compiled word(R"(\w)"), digit(R"(\d)");
  ASSERT_TRUE(word.code && digit.code);
  // Differences are gathered instead of checked one by one, so a mismatch across a large range
  // gives a single failure, not a flood.
  std::vector<std::string> differences;
  for (char32_t cp = 0; cp <= rx::MAX_CODE_POINT; ++cp) {
    // Surrogates have no valid UTF-8 form, and PCRE2 in UTF mode rejects a subject that holds one.
    if (cp >= rx::SURROGATE_FIRST && cp <= rx::SURROGATE_LAST) continue;
    std::string one;
    platform::text::append_utf8(one, cp);
    if (word.matches_whole(one) != rx::python_word().contains(cp)) differences.push_back("\\w " + std::to_string(cp));
    if (digit.matches_whole(one) != rx::python_digit().contains(cp)) differences.push_back("\\d " + std::to_string(cp));
  }
  // The message is built only when the expectation fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first " << differences.front();
}

TEST(RegexPythonSets, SpelledOutBoundariesMatchWherePcre2sDo) {
  // Where PCRE2's \b is Python's (checked above), it is the reference.
  if (!rx::pcre2_classes_are_pythons()) GTEST_SKIP() << "PCRE2's \\b differs here";
  const std::string texts[] = {"", "a", " ", "ab cd", "_x_", "1.2", "\xc3\xa9-\xc3\xbc", " \xe4\xb8\xad\xe6\x96\x87 ",
                               "a\xcc\x81", "\xd9\xa1\xd9\xa2+", "x\xe2\x80\x8by", "\xe2\x85\xa0\xe2\x85\xa1 ."};
  for (const bool negated : {false, true}) {
    // The second argument selects the form: true lets the item rely on PCRE2's own classes, false
    // has it spelled out.
    const Compiled native(rx::word_boundary_item(negated, true));
    const Compiled spelled(rx::word_boundary_item(negated, false));
    ASSERT_TRUE(native.code && spelled.code);
    for (const auto& t : texts) EXPECT_EQ(spelled.starts(t), native.starts(t)) << negated << " " << t;
    // The comparison above shows only that both forms agree. This fixes the result itself: in an
    // empty text neither the boundary nor its negation matches anywhere.
    EXPECT_TRUE(spelled.starts("").empty());
  }
}

}  // namespace

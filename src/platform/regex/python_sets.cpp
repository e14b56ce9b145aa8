#include "platform/regex/python_sets.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>

#include "platform/regex/python_classes_tables.h"
#include "platform/text/unicode_db.h"

namespace platform::regex::detail {

namespace {

CodePointSet from_table(const tables::CodeRange* ranges, size_t count) {
  CodePointSet s;
  for (size_t i = 0; i < count; ++i) s.add_range(ranges[i].first, ranges[i].last);
  return s;
}

std::string pcre2_text(uint32_t what) {
  char buf[64] = {};
  if (pcre2_config(what, buf) < 0) return {};
  return buf;
}

bool decide_pcre2_classes() {
  if (pcre2_text(PCRE2_CONFIG_UNICODE_VERSION) != text::ucd::tables::UNICODE_VERSION) return false;
  unsigned major = 0, minor = 0;
  // A version text that does not parse counts as a mismatch, so the sets are spelled out.
  if (std::sscanf(pcre2_text(PCRE2_CONFIG_VERSION).c_str(), "%u.%u", &major, &minor) != 2) return false;
  return major == 10 && minor <= 42;
}

}  // namespace

const CodePointSet& python_space() {
  static const CodePointSet set = from_table(tables::SPACE, tables::SPACE_COUNT);
  return set;
}

const CodePointSet& python_word() {
  static const CodePointSet set = from_table(tables::WORD, tables::WORD_COUNT);
  return set;
}

const CodePointSet& python_digit() {
  static const CodePointSet set = from_table(tables::DIGIT, tables::DIGIT_COUNT);
  return set;
}

// Every stand-in block lies in such a complement, so one set serves every kind of subject.
CodePointSet python_complement(const CodePointSet& set) { return for_subject(set.complement(), NO_STAND_INS); }

bool pcre2_classes_are_pythons() {
  static const bool same = decide_pcre2_classes();
  return same;
}

std::string word_boundary_item(bool negated, bool native) {
  // PCRE2's \B matches in an empty subject, so the lookahead refuses the place that is both start
  // and end.
  if (native) return negated ? "\\B(?!\\A\\z)" : "\\b";
  const std::string word = "[" + pcre2_class_body(python_word()) + "]";
  // The negative lookarounds also hold at the ends of the subject, where there is no character, so
  // an edge counts as a non-word neighbour.
  const std::string after_word = "(?<=" + word + ")", after_other = "(?<!" + word + ")";
  const std::string before_word = "(?=" + word + ")", before_other = "(?!" + word + ")";
  if (negated) return "(?:" + after_word + before_word + "|" + after_other + before_other + ")(?!\\A\\z)";
  return "(?:" + after_word + before_other + "|" + after_other + before_word + ")";
}

CodePointSet for_subject(const CodePointSet& set, char32_t block) {
  const auto without = [](const CodePointSet& in, char32_t cut_lo, char32_t cut_hi) {
    CodePointSet out;
    for (const auto& [lo, hi] : in.ranges()) {
      if (hi < cut_lo || lo > cut_hi) {
        out.add_range(lo, hi);
        continue;
      }
      // A range straddling the cut leaves a piece on each side, or none if it lies wholly within.
      if (lo < cut_lo) out.add_range(lo, cut_lo - 1);
      if (hi > cut_hi) out.add_range(cut_hi + 1, hi);
    }
    return out;
  };
  CodePointSet out = without(set, SURROGATE_FIRST, SURROGATE_LAST);
  if (block == NO_STAND_INS) return out;
  // The block's own characters cannot be in such a subject; its stand-ins take their place.
  out = without(out, block, block + (SURROGATE_LAST - SURROGATE_FIRST));
  for (const auto& [lo, hi] : set.ranges()) {
    // For U+D000 to U+E100 and block U+E000, the cuts leave U+D000 to U+D7FF; the surrogate part
    // then returns as U+E000 to U+E7FF.
    const char32_t s_lo = std::max(lo, SURROGATE_FIRST);
    const char32_t s_hi = std::min(hi, SURROGATE_LAST);
    if (s_lo <= s_hi) out.add_range(surrogate_stand_in(s_lo, block), surrogate_stand_in(s_hi, block));
  }
  return out;
}

}  // namespace platform::regex::detail

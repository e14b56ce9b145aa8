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

CodePointSet python_complement(const CodePointSet& set) { return without_surrogates(set.complement()); }

bool pcre2_classes_are_pythons() {
  static const bool same = decide_pcre2_classes();
  return same;
}

std::string word_boundary_item(bool negated, bool native) {
  if (native) return negated ? "\\B(?!\\A\\z)" : "\\b";
  const std::string word = "[" + pcre2_class_body(python_word()) + "]";
  const std::string after_word = "(?<=" + word + ")", after_other = "(?<!" + word + ")";
  const std::string before_word = "(?=" + word + ")", before_other = "(?!" + word + ")";
  if (negated) return "(?:" + after_word + before_word + "|" + after_other + before_other + ")(?!\\A\\z)";
  return "(?:" + after_word + before_other + "|" + after_other + before_word + ")";
}

CodePointSet without_surrogates(const CodePointSet& set) {
  CodePointSet out;
  for (const auto& [lo, hi] : set.ranges()) {
    if (hi < SURROGATE_FIRST || lo > SURROGATE_LAST) {
      out.add_range(lo, hi);
      continue;
    }
    if (lo < SURROGATE_FIRST) out.add_range(lo, SURROGATE_FIRST - 1);
    if (hi > SURROGATE_LAST) out.add_range(SURROGATE_LAST + 1, hi);
    const char32_t s_lo = std::max(lo, SURROGATE_FIRST);
    const char32_t s_hi = std::min(hi, SURROGATE_LAST);
    out.add_range(surrogate_stand_in(s_lo), surrogate_stand_in(s_hi));
  }
  return out;
}

}  // namespace platform::regex::detail

/*
 * Holds code points as sorted inclusive ranges that neither overlap nor touch, and writes them as
 * PCRE2 pattern text. Lookup, counting and complement rely on that form, so each way of adding
 * restores it before returning. Additions at or after the start of the last range are handled in
 * place; others go through normalize().
 */
#include "platform/regex/code_point_set.h"

#include <algorithm>
#include <cstdio>

namespace platform::regex::detail {

void CodePointSet::add_range(char32_t lo, char32_t hi) {
  if (lo > hi) return;
  // Appending in order (the common case) keeps the set normal without a sort.
  if (ranges_.empty() || lo > ranges_.back().second + 1) {
    ranges_.emplace_back(lo, hi);
    return;
  }
  if (lo >= ranges_.back().first) {
    // With [10,20] last, adding [15,30] gives [10,30], and the touching [21,25] gives [10,25].
    ranges_.back().second = std::max(ranges_.back().second, hi);
    return;
  }
  ranges_.emplace_back(lo, hi);
  normalize();
}

void CodePointSet::add_all(const CodePointSet& other) {
  for (const auto& [lo, hi] : other.ranges_) add_range(lo, hi);
}

void CodePointSet::add_points(std::vector<char32_t> points) {
  // Points may come unsorted or repeated; one sort at the end covers them all.
  for (const char32_t cp : points) ranges_.emplace_back(cp, cp);
  normalize();
}

void CodePointSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<Range> merged;
  for (const auto& r : ranges_) {
    // The + 1 joins touching ranges, [1,3] and [4,6] into [1,6]; the max below keeps [1,9] whole
    // when [2,3] follows.
    if (!merged.empty() && r.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

bool CodePointSet::contains(char32_t cp) const {
  // Finds the first range starting after cp, so only the one before it can hold cp.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                             [](char32_t v, const Range& r) { return v < r.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return cp <= it->second;
}

size_t CodePointSet::size() const {
  size_t n = 0;
  for (const auto& [lo, hi] : ranges_) n += static_cast<size_t>(hi - lo) + 1;
  return n;
}

CodePointSet CodePointSet::complement() const {
  CodePointSet out;
  char32_t next = 0;
  for (const auto& [lo, hi] : ranges_) {
    // Emits the gap before each range: [5,9] gives [0,4] here, then the tail from 10. An empty set
    // yields the full range.
    if (lo > next) out.ranges_.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= MAX_CODE_POINT) out.ranges_.emplace_back(next, MAX_CODE_POINT);
  return out;
}

std::string pcre2_char(char32_t cp) {
  if ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) {
    return std::string(1, static_cast<char>(cp));
  }
  // A backslash before ASCII punctuation is always a literal in PCRE2.
  if (cp > 0x20 && cp < 0x7F) return std::string{'\\', static_cast<char>(cp)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(cp));
  return buf;
}

std::string pcre2_class_body(const CodePointSet& set) {
  std::string out;
  for (const auto& [lo, hi] : set.ranges()) {
    out += pcre2_char(lo);
    if (hi == lo) continue;
    // Two neighbours need no hyphen: a to b gives "ab", a to c gives "a-c". The surrounding
    // brackets are left to the caller.
    if (hi != lo + 1) out += '-';
    out += pcre2_char(hi);
  }
  return out;
}

}  // namespace platform::regex::detail

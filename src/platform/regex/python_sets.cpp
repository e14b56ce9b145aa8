#include "platform/regex/python_sets.h"

#include <algorithm>

namespace platform::regex::detail {

namespace {

CodePointSet make_space() {
  CodePointSet s;
  s.add_range(0x09, 0x0D);
  s.add_range(0x1C, 0x20);
  s.add(0x85);
  s.add(0xA0);
  s.add(0x1680);
  s.add_range(0x2000, 0x200A);
  s.add_range(0x2028, 0x2029);
  s.add(0x202F);
  s.add(0x205F);
  s.add(0x3000);
  return s;
}

}  // namespace

const CodePointSet& python_space() {
  static const CodePointSet set = make_space();
  return set;
}

const CodePointSet& python_non_space() {
  static const CodePointSet set = without_surrogates(python_space().complement());
  return set;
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

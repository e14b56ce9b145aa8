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
  // The same set for every kind of subject: every stand-in and every surrogate is in it.
  static const CodePointSet set = for_subject(python_space().complement(), NO_STAND_INS);
  return set;
}

CodePointSet for_subject(const CodePointSet& set, char32_t block) {
  const auto without = [](const CodePointSet& in, char32_t cut_lo, char32_t cut_hi) {
    CodePointSet out;
    for (const auto& [lo, hi] : in.ranges()) {
      if (hi < cut_lo || lo > cut_hi) {
        out.add_range(lo, hi);
        continue;
      }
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
    const char32_t s_lo = std::max(lo, SURROGATE_FIRST);
    const char32_t s_hi = std::min(hi, SURROGATE_LAST);
    if (s_lo <= s_hi) out.add_range(surrogate_stand_in(s_lo, block), surrogate_stand_in(s_hi, block));
  }
  return out;
}

}  // namespace platform::regex::detail

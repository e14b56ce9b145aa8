#include "platform/regex/case_equivalence.h"

#include <algorithm>
#include <vector>

#include "platform/regex/python_classes_tables.h"
#include "platform/text/unicode_db.h"

namespace platform::regex::detail {

namespace {

// lower(cp) and the characters re._casefix adds to it.
void add_lower_class(char32_t cp, std::vector<char32_t>& out) {
  const char32_t lo = text::ucd::simple_lower(cp);
  out.push_back(lo);
  const tables::ExtraCase* end = tables::EXTRA_CASES + tables::EXTRA_CASE_COUNT;
  const auto* it = std::lower_bound(tables::EXTRA_CASES, end, lo,
                                    [](const tables::ExtraCase& e, char32_t v) { return e.lower < v; });
  if (it != end && it->lower == lo) out.insert(out.end(), it->others, it->others + it->count);
}

// Every character whose lower-case form is in `lowers`, together with `lowers`.
CodePointSet with_preimages(const CodePointSet& lowers) {
  // LOWERED is sorted by lower-case form: look up each range instead of testing every entry.
  const tables::LowerPair* end = tables::LOWERED + tables::LOWERED_COUNT;
  std::vector<char32_t> extra;
  for (const auto& [lo, hi] : lowers.ranges()) {
    const auto* it = std::lower_bound(tables::LOWERED, end, lo,
                                      [](const tables::LowerPair& e, char32_t v) { return e.lower < v; });
    for (; it != end && it->lower <= hi; ++it) extra.push_back(it->of);
  }
  CodePointSet out = lowers;
  out.add_points(std::move(extra));
  return out;
}

}  // namespace

CodePointSet case_equivalents(char32_t cp) {
  std::vector<char32_t> points{cp};
  add_lower_class(cp, points);
  CodePointSet lowers;
  lowers.add_points(std::move(points));
  return with_preimages(lowers);
}

CodePointSet case_closure(const CodePointSet& members) {
  // A member without a case mapping stands for itself; a cased one adds its lower-case
  // class.
  const tables::CodeRange* end = tables::CASED + tables::CASED_COUNT;
  std::vector<char32_t> points;
  for (const auto& [lo, hi] : members.ranges()) {
    const auto* it = std::lower_bound(tables::CASED, end, lo,
                                      [](const tables::CodeRange& r, char32_t v) { return r.last < v; });
    for (; it != end && it->first <= hi; ++it) {
      for (char32_t c = std::max(lo, it->first); c <= std::min(hi, it->last); ++c) add_lower_class(c, points);
    }
  }
  CodePointSet lowers = members;
  lowers.add_points(std::move(points));
  return with_preimages(lowers);
}

}  // namespace platform::regex::detail

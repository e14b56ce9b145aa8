#include "platform/regex/case_equivalence.h"

#include <utf8proc.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::regex::detail {

namespace {

// Python's extra case equivalences (re._casefix): characters that match each other
// although their lower-case forms differ.
const std::vector<std::vector<char32_t>>& extra_groups() {
  static const std::vector<std::vector<char32_t>> groups = {
      {0x69, 0x131},    {0x73, 0x17F},    {0xB5, 0x3BC},    {0x345, 0x3B9, 0x1FBE},
      {0x390, 0x1FD3},  {0x3B0, 0x1FE3},  {0x3B2, 0x3D0},   {0x3B5, 0x3F5},
      {0x3B8, 0x3D1},   {0x3BA, 0x3F0},   {0x3C0, 0x3D6},   {0x3C1, 0x3F1},
      {0x3C2, 0x3C3},   {0x3C6, 0x3D5},   {0x432, 0x1C80},  {0x434, 0x1C81},
      {0x43E, 0x1C82},  {0x441, 0x1C83},  {0x442, 0x1C84, 0x1C85}, {0x44A, 0x1C86},
      {0x463, 0x1C87},  {0x1C88, 0xA64B}, {0x1E61, 0x1E9B}, {0xFB05, 0xFB06},
  };
  return groups;
}

// No character beyond plane 1 has a case mapping.
constexpr char32_t CASE_SCAN_END = 0x20000;

char32_t lower(char32_t cp) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}
char32_t upper(char32_t cp) {
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

struct CaseTables {
  std::vector<char32_t> cased;                         // sorted
  std::vector<std::pair<char32_t, char32_t>> lowered;  // (lower(c), c) where they differ, sorted
  std::vector<std::pair<char32_t, size_t>> group_of;   // (member, extra group index), sorted
};

CaseTables build_tables() {
  CaseTables t;
  const auto& groups = extra_groups();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const char32_t m : groups[g]) t.group_of.emplace_back(m, g);
  }
  std::sort(t.group_of.begin(), t.group_of.end());
  std::vector<char32_t> grouped;
  for (const auto& e : t.group_of) grouped.push_back(e.first);
  for (char32_t c = 0; c < CASE_SCAN_END; ++c) {
    const char32_t lo = lower(c);
    if (lo != c) t.lowered.emplace_back(lo, c);
    if (lo != c || upper(c) != c || std::binary_search(grouped.begin(), grouped.end(), c)) t.cased.push_back(c);
  }
  std::sort(t.lowered.begin(), t.lowered.end());
  return t;
}

const CaseTables& tables() {
  static const CaseTables t = build_tables();
  return t;
}

// lower(cp) and the members of its extra group.
void add_lower_class(char32_t cp, std::vector<char32_t>& out) {
  const auto& t = tables();
  const char32_t lo = lower(cp);
  out.push_back(lo);
  auto it = std::lower_bound(t.group_of.begin(), t.group_of.end(), lo,
                             [](const auto& e, char32_t v) { return e.first < v; });
  if (it != t.group_of.end() && it->first == lo) {
    for (const char32_t m : extra_groups()[it->second]) out.push_back(m);
  }
}

// Every character whose lower-case form is in `lowers`, together with `lowers`.
CodePointSet with_preimages(const CodePointSet& lowers) {
  // `lowered` is sorted by lower-case form: look up each range instead of testing every entry.
  const auto& lowered = tables().lowered;
  std::vector<char32_t> extra;
  for (const auto& [lo, hi] : lowers.ranges()) {
    auto it = std::lower_bound(lowered.begin(), lowered.end(), lo,
                               [](const auto& e, char32_t v) { return e.first < v; });
    for (; it != lowered.end() && it->first <= hi; ++it) extra.push_back(it->second);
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
  const auto& t = tables();
  // A member without a case mapping stands for itself; a cased one adds its lower-case
  // class.
  std::vector<char32_t> points;
  for (const auto& [lo, hi] : members.ranges()) {
    auto it = std::lower_bound(t.cased.begin(), t.cased.end(), lo);
    for (; it != t.cased.end() && *it <= hi; ++it) add_lower_class(*it, points);
  }
  CodePointSet lowers = members;
  lowers.add_points(std::move(points));
  return with_preimages(lowers);
}

}  // namespace platform::regex::detail

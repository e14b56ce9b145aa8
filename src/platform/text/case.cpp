// str.lower / str.upper / str.casefold: the full mappings of the host's database.
#include "platform/text/text.h"
#include "platform/text/unicode_db.h"
#include "platform/text/unicode_props.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

enum class Mapping { Lower, Upper, Fold };

std::string ascii_mapped(std::string_view s, bool to_upper) {
  std::string out(s);
  for (char& c : out) {
    // ASCII letters differ from their other case only in bit 0x20, so the same flip serves both
    // directions once the range is checked.
    if (to_upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  }
  return out;
}

void append_mapped(std::string& out, char32_t cp, Mapping which) {
  // ASCII needs no database lookup, and folding it is the same as lowering it.
  if (cp < 0x80) {
    const bool flip = which == Mapping::Upper ? (cp >= 'a' && cp <= 'z') : (cp >= 'A' && cp <= 'Z');
    out.push_back(static_cast<char>(flip ? cp ^ 0x20 : cp));
    return;
  }
  const ucd::Record& r = ucd::record(cp);
  char32_t one = 0;
  std::u32string_view mapped;
  switch (which) {
    case Mapping::Lower: mapped = ucd::case_mapping(cp, r.lower, r.flags & ucd::LOWER_EXTENDED, one); break;
    case Mapping::Upper: mapped = ucd::case_mapping(cp, r.upper, r.flags & ucd::UPPER_EXTENDED, one); break;
    case Mapping::Fold: mapped = ucd::case_mapping(cp, r.fold, r.flags & ucd::FOLD_EXTENDED, one); break;
  }
  // A full mapping can yield several characters: upper-casing U+00DF gives "SS", so the output can
  // have more characters than the input.
  for (const char32_t m : mapped) append_utf8(out, m);
}

// Capital sigma becomes final sigma after a cased letter (case-ignorables skipped) when
// no cased letter follows (case-ignorables skipped), as Python decides it.
bool is_final_sigma(const std::u32string& cps, size_t i) {
  // Looks outward from i on both sides. A sigma ending a word after a letter is final; one
  // standing alone stops at j == 0 and is not.
  size_t j = i;
  while (j > 0 && detail::is_case_ignorable(cps[j - 1])) --j;
  if (j == 0 || !detail::is_cased(cps[j - 1])) return false;
  size_t k = i + 1;
  while (k < cps.size() && detail::is_case_ignorable(cps[k])) ++k;
  return k == cps.size() || !detail::is_cased(cps[k]);
}

// Suits mappings that depend on one character alone, so the text is read in place without decoding
// it all first.
std::string mapped_each(std::string_view s, Mapping which) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    append_mapped(out, step.cp, which);
  }
  return out;
}

}  // namespace

std::string lower(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, false);
  // The sigma rule looks both backwards and forwards, which needs code points that can be indexed.
  const std::u32string cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == CAPITAL_SIGMA) {
      append_utf8(out, is_final_sigma(cps, i) ? FINAL_SIGMA : SMALL_SIGMA);
    } else {
      append_mapped(out, cps[i], Mapping::Lower);
    }
  }
  return out;
}

std::string upper(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, true);
  return mapped_each(s, Mapping::Upper);
}

// Folding has no final-sigma case: capital, small and final sigma all fold to small sigma, so
// words compare equal wherever the letter stands.
std::string casefold(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, false);
  return mapped_each(s, Mapping::Fold);
}

}  // namespace platform::text

// str.lower / str.upper / str.casefold: full mappings over utf8proc's simple ones.
#include <algorithm>

#include <utf8proc.h>

#include "platform/text/case_tables.h"
#include "platform/text/text.h"
#include "platform/text/unicode_props.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

std::string ascii_mapped(std::string_view s, bool to_upper) {
  std::string out(s);
  for (char& c : out) {
    if (to_upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  }
  return out;
}

char32_t simple_lower(char32_t cp) {
  if (detail::is_surrogate(cp)) return cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

char32_t simple_upper(char32_t cp) {
  if (detail::is_surrogate(cp)) return cp;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

// Capital sigma becomes final sigma after a cased letter (case-ignorables skipped) when
// no cased letter follows (case-ignorables skipped), as Python decides it.
bool is_final_sigma(const std::u32string& cps, size_t i) {
  size_t j = i;
  while (j > 0 && detail::is_case_ignorable(cps[j - 1])) --j;
  if (j == 0 || !detail::is_cased(cps[j - 1])) return false;
  size_t k = i + 1;
  while (k < cps.size() && detail::is_case_ignorable(cps[k])) ++k;
  return k == cps.size() || !detail::is_cased(cps[k]);
}

}  // namespace

std::string lower(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, false);
  const std::u32string cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0x0130) {  // the one full lower-case mapping of more than one character
      append_utf8(out, 'i');
      append_utf8(out, 0x0307);
    } else if (cp == CAPITAL_SIGMA) {
      append_utf8(out, is_final_sigma(cps, i) ? FINAL_SIGMA : SMALL_SIGMA);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

std::string upper(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, true);
  const auto full = detail::full_upper_mappings();
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    auto it = std::lower_bound(full.begin(), full.end(), step.cp,
                               [](const detail::FullMapping& m, char32_t c) { return m.cp < c; });
    if (it != full.end() && it->cp == step.cp) {
      for (uint8_t k = 0; k < it->count; ++k) append_utf8(out, it->seq[k]);
    } else {
      append_utf8(out, simple_upper(step.cp));
    }
  }
  return out;
}

std::string casefold(std::string_view s) {
  if (is_ascii(s)) return ascii_mapped(s, false);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    if (step.cp < 0x80 || detail::is_surrogate(step.cp)) {
      append_utf8(out, simple_lower(step.cp));
      continue;
    }
    // utf8proc's case folding is the full one (C + F entries of CaseFolding.txt).
    utf8proc_int32_t folded[8];
    utf8proc_int32_t boundclass = 0;
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(step.cp), folded, 8,
                                           UTF8PROC_CASEFOLD, &boundclass);
    if (n <= 0 || n > 8) {
      append_utf8(out, step.cp);
      continue;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k) append_utf8(out, static_cast<char32_t>(folded[k]));
  }
  return out;
}

}  // namespace platform::text

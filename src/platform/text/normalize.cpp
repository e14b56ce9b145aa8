// Unicode normalisation forms on utf8proc. utf8proc's whole-string entry points refuse
// lone surrogates, which a Python str may hold, so the steps are driven here one code
// point at a time: decompose, put marks in canonical order, then compose if asked.
#include <algorithm>
#include <utility>
#include <vector>

#include <utf8proc.h>

#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

uint8_t combining_class(utf8proc_int32_t cp) {
  return static_cast<uint8_t>(utf8proc_get_property(cp)->combining_class);
}

// Stable sort of every run of non-starters by combining class (runs of marks can be
// long in hostile text, so no insertion sort).
void canonical_order(std::vector<utf8proc_int32_t>& cps) {
  std::vector<std::pair<uint8_t, utf8proc_int32_t>> run;
  size_t i = 0;
  while (i < cps.size()) {
    if (combining_class(cps[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    run.clear();
    while (end < cps.size()) {
      const uint8_t cc = combining_class(cps[end]);
      if (cc == 0) break;
      run.emplace_back(cc, cps[end]);
      ++end;
    }
    if (run.size() > 1) {
      std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t k = 0; k < run.size(); ++k) cps[i + k] = run[k].second;
    }
    i = end;
  }
}

std::string normalize(std::string_view s, bool compat, bool compose) {
  if (is_ascii(s)) return std::string(s);  // ASCII is invariant under every form
  const utf8proc_option_t options = static_cast<utf8proc_option_t>(
      UTF8PROC_STABLE | (compose ? UTF8PROC_COMPOSE : UTF8PROC_DECOMPOSE) | (compat ? UTF8PROC_COMPAT : 0));
  std::vector<utf8proc_int32_t> cps;
  cps.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    const auto cp = static_cast<utf8proc_int32_t>(step.cp);
    if (step.cp < 0x80 || detail::is_surrogate(step.cp)) {
      cps.push_back(cp);
      continue;
    }
    utf8proc_int32_t buf[32];  // the longest decomposition (U+FDFA) is 18 code points
    utf8proc_int32_t boundclass = 0;
    const auto n = utf8proc_decompose_char(cp, buf, 32, options, &boundclass);
    if (n <= 0 || n > 32) {
      cps.push_back(cp);
      continue;
    }
    cps.insert(cps.end(), buf, buf + n);
  }
  canonical_order(cps);
  size_t count = cps.size();
  if (compose && count > 0) {
    const auto n = utf8proc_normalize_utf32(cps.data(), static_cast<utf8proc_ssize_t>(count), options);
    if (n >= 0) count = static_cast<size_t>(n);
  }
  std::string out;
  out.reserve(s.size());
  for (size_t k = 0; k < count; ++k) append_utf8(out, static_cast<char32_t>(cps[k]));
  return out;
}

}  // namespace

std::string nfkd(std::string_view s) { return normalize(s, true, false); }
std::string nfkc(std::string_view s) { return normalize(s, true, true); }
std::string nfc(std::string_view s) { return normalize(s, false, true); }

}  // namespace platform::text

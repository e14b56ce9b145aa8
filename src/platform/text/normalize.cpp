// unicodedata.normalize: full decomposition, canonical order, then (for NFC and NFKC)
// canonical composition, as CPython's unicodedata does them, on the host's database.
// Lone surrogates, which a Python str may hold, pass through as starters.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "platform/text/unicode_db.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

// Hangul syllables are composed and decomposed by rule.
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28, N_COUNT = V_COUNT * T_COUNT;
constexpr char32_t S_COUNT = L_COUNT * N_COUNT;

void decompose_into(std::u32string& out, char32_t cp, bool compat) {
  if (cp >= S_BASE && cp < S_BASE + S_COUNT) {
    const char32_t index = cp - S_BASE;
    out.push_back(L_BASE + index / N_COUNT);
    out.push_back(V_BASE + (index % N_COUNT) / T_COUNT);
    if (index % T_COUNT != 0) out.push_back(T_BASE + index % T_COUNT);
    return;
  }
  const std::u32string_view full = compat ? ucd::compatibility_decomposition(cp) : ucd::canonical_decomposition(cp);
  if (full.empty()) {
    out.push_back(cp);
  } else {
    out.append(full);
  }
}

// Stable sort of every run of non-starters by combining class (runs of marks can be
// long in hostile text, so no insertion sort).
void canonical_order(std::u32string& cps) {
  std::vector<std::pair<uint8_t, char32_t>> run;
  size_t i = 0;
  while (i < cps.size()) {
    if (ucd::combining_class(cps[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    run.clear();
    while (end < cps.size()) {
      const uint8_t cc = ucd::combining_class(cps[end]);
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

bool is_hangul_l(char32_t cp) { return cp >= L_BASE && cp < L_BASE + L_COUNT; }
bool is_hangul_v(char32_t cp) { return cp >= V_BASE && cp < V_BASE + V_COUNT; }
bool is_hangul_t(char32_t cp) { return cp > T_BASE && cp < T_BASE + T_COUNT; }

// Canonical composition of a decomposed, ordered text: each starter takes every later
// character that is not blocked from it and forms a primary composite with it.
std::u32string compose(const std::u32string& cps) {
  std::u32string out;
  out.reserve(cps.size());
  std::vector<bool> taken(cps.size(), false);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (taken[i]) continue;
    char32_t code = cps[i];
    if (is_hangul_l(code) && i + 1 < cps.size() && is_hangul_v(cps[i + 1])) {
      code = S_BASE + ((code - L_BASE) * V_COUNT + (cps[i + 1] - V_BASE)) * T_COUNT;
      ++i;
      if (i + 1 < cps.size() && is_hangul_t(cps[i + 1])) code += cps[++i] - T_BASE;
      out.push_back(code);
      continue;
    }
    // `blocking` is the class of the last character left between the starter and the
    // candidate (0 while there is none).
    uint8_t blocking = 0;
    for (size_t j = i + 1; j < cps.size(); ++j) {
      if (taken[j]) continue;
      const uint8_t cc = ucd::combining_class(cps[j]);
      if (blocking != 0 && (cc == 0 || blocking >= cc)) {
        if (cc == 0) break;
        continue;
      }
      const char32_t composite = ucd::compose(code, cps[j]);
      if (composite == 0) {
        if (cc == 0) break;
        blocking = cc;
        continue;
      }
      code = composite;
      taken[j] = true;
    }
    out.push_back(code);
  }
  return out;
}

std::string normalize(std::string_view s, bool compat, bool composed) {
  if (is_ascii(s)) return std::string(s);  // ASCII is invariant under every form
  std::u32string cps;
  cps.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    if (step.cp < 0x80) {
      cps.push_back(step.cp);
    } else {
      decompose_into(cps, step.cp, compat);
    }
  }
  canonical_order(cps);
  return encode(composed ? compose(cps) : cps);
}

}  // namespace

std::string nfkd(std::string_view s) { return normalize(s, true, false); }
std::string nfkc(std::string_view s) { return normalize(s, true, true); }
std::string nfc(std::string_view s) { return normalize(s, false, true); }
std::string nfd(std::string_view s) { return normalize(s, false, false); }

}  // namespace platform::text

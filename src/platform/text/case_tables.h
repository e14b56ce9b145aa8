// Casing data that utf8proc does not carry, generated from Python's own tables
// (case_tables_gen.py). All tables are sorted by code point.
#pragma once

#include <cstdint>
#include <span>

namespace platform::text::detail {

struct FullMapping {
  char32_t cp;
  uint8_t count;
  char32_t seq[3];
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Characters whose str.upper() is more than one character (ß -> SS, ligatures, ...).
std::span<const FullMapping> full_upper_mappings();
// Cased characters outside the categories Lu, Ll, Lt (ª, modifier letters, Ⓐ, ...).
std::span<const CodeRange> cased_beyond_letters();
// Case_Ignorable characters outside Mn, Me, Cf, Lm, Sk (apostrophes, colons, ...).
std::span<const char32_t> case_ignorable_punctuation();

}  // namespace platform::text::detail

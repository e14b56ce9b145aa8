// The host interpreter's character database: one record per code point, O(1) each.
// Out-of-range code points read as unassigned.
#pragma once

#include <string_view>

#include "platform/text/unicode_db_tables.h"

namespace platform::text::ucd {

constexpr char32_t CODE_POINT_LIMIT = 0x110000;

inline const Record& record(char32_t cp) {
  return tables::RECORDS[cp < CODE_POINT_LIMIT ? tables::record_index(cp) : 0];
}

inline bool has(char32_t cp, Flag flag) { return (record(cp).flags & flag) != 0; }

inline Category category(char32_t cp) { return static_cast<Category>(record(cp).category); }

inline const char* category_name(char32_t cp) { return tables::CATEGORY_NAMES[record(cp).category]; }

inline uint8_t combining_class(char32_t cp) { return record(cp).combining; }

// The first character of str.lower(), which is what re compares under IGNORECASE.
inline char32_t simple_lower(char32_t cp) {
  const Record& r = record(cp);
  if (r.flags & LOWER_EXTENDED) return tables::SEQUENCES[r.lower + 1];
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r.lower);
}

// The sequence stored at a SEQUENCES offset.
inline std::u32string_view sequence(uint32_t offset) {
  return {tables::SEQUENCES + offset + 1, tables::SEQUENCES[offset]};
}

// A case mapping of cp: its one character (written to `one`) or its stored sequence.
inline std::u32string_view case_mapping(char32_t cp, int32_t field, bool extended, char32_t& one) {
  if (extended) return sequence(static_cast<uint32_t>(field));
  one = static_cast<char32_t>(static_cast<int32_t>(cp) + field);
  return {&one, 1};
}

// The full decompositions, empty when the character is its own. Hangul syllables give
// empty too: they are decomposed by rule.
inline std::u32string_view decomposition(char32_t cp, uint16_t Decomposition::*form) {
  if (cp >= CODE_POINT_LIMIT) return {};
  const uint16_t at = tables::DECOMPOSITIONS[tables::decomposition_index(cp)].*form;
  return at ? sequence(at) : std::u32string_view{};
}
inline std::u32string_view canonical_decomposition(char32_t cp) { return decomposition(cp, &Decomposition::canonical); }
inline std::u32string_view compatibility_decomposition(char32_t cp) {
  return decomposition(cp, &Decomposition::compatibility);
}

// The primary composite of the pair, or 0.
char32_t compose(char32_t first, char32_t second);

}  // namespace platform::text::ucd

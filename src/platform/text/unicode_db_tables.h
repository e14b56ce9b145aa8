// The character database generated at build time from the host interpreter
// (unicode_db_gen.py). Read it through unicode_db.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::text::ucd {

// General categories; Cn first, so that a zeroed record reads as unassigned.
enum class Category : uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So, Zs, Zl, Zp, Cc, Cf, Cs, Co,
};

// The str predicates of one character, and which case fields are sequences.
enum Flag : uint16_t {
  ALPHA = 1 << 0,                // str.isalpha
  DECIMAL = 1 << 1,              // str.isdecimal
  DIGIT = 1 << 2,                // str.isdigit
  NUMERIC = 1 << 3,              // str.isnumeric
  SPACE = 1 << 4,                // str.isspace
  PRINTABLE = 1 << 5,            // str.isprintable
  IDENTIFIER_START = 1 << 6,     // chr(c).isidentifier()
  IDENTIFIER_CONTINUE = 1 << 7,  // ("a" + chr(c)).isidentifier()
  CASED = 1 << 8,                // Unicode Cased
  CASE_IGNORABLE = 1 << 9,       // Unicode Case_Ignorable
  LOWER_EXTENDED = 1 << 10,      // `lower` is a sequence offset, not a delta
  UPPER_EXTENDED = 1 << 11,
  FOLD_EXTENDED = 1 << 12,
};

struct Record {
  int32_t lower;  // str.lower(): delta to the one character, or a SEQUENCES offset
  int32_t upper;  // str.upper(), the same way
  int32_t fold;   // str.casefold(), the same way
  uint16_t flags;
  uint8_t category;
  uint8_t combining;  // canonical combining class
  int8_t decimal;     // unicodedata.decimal, or -1
};

// Offsets into SEQUENCES of the full decompositions (0: the character itself).
struct Decomposition {
  uint16_t canonical;
  uint16_t compatibility;
};

struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

namespace tables {

extern const char* const UNICODE_VERSION;
extern const char* const CATEGORY_NAMES[];
extern const Record RECORDS[];
// At each offset: a length, then that many code points.
extern const char32_t SEQUENCES[];
extern const Decomposition DECOMPOSITIONS[];
// Sorted by (first, second).
extern const Composition COMPOSITIONS[];
extern const size_t COMPOSITION_COUNT;

// Two-level lookups: INDEX1 gives a code point's block, INDEX2 holds the blocks.
constexpr unsigned BLOCK_SHIFT = 7;
constexpr char32_t BLOCK_MASK = (1u << BLOCK_SHIFT) - 1;
extern const uint16_t RECORD_INDEX1[];
extern const uint16_t RECORD_INDEX2[];
extern const uint16_t DECOMPOSITION_INDEX1[];
extern const uint16_t DECOMPOSITION_INDEX2[];

// cp must be below 0x110000.
inline unsigned record_index(char32_t cp) {
  return RECORD_INDEX2[(static_cast<unsigned>(RECORD_INDEX1[cp >> BLOCK_SHIFT]) << BLOCK_SHIFT) + (cp & BLOCK_MASK)];
}
inline unsigned decomposition_index(char32_t cp) {
  return DECOMPOSITION_INDEX2[(static_cast<unsigned>(DECOMPOSITION_INDEX1[cp >> BLOCK_SHIFT]) << BLOCK_SHIFT) +
                              (cp & BLOCK_MASK)];
}

}  // namespace tables

}  // namespace platform::text::ucd

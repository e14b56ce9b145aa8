// The host interpreter's re sets and case data, generated at build time
// (python_classes_gen.py). All tables are sorted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::regex::detail::tables {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// (the simple lower-case form, a character that has it) for every character whose
// simple lower-case form differs from it; sorted by lower-case form.
struct LowerPair {
  char32_t lower;
  char32_t of;
};

// re._casefix: a lower-case form and the characters that also match it.
struct ExtraCase {
  char32_t lower;
  uint8_t count;
  char32_t others[2];
};

extern const CodeRange WORD[];   // \w: str.isalnum() or "_"
extern const size_t WORD_COUNT;
extern const CodeRange DIGIT[];  // \d: str.isdecimal()
extern const size_t DIGIT_COUNT;
extern const CodeRange SPACE[];  // \s: str.isspace()
extern const size_t SPACE_COUNT;
extern const CodeRange CASED[];  // _sre.unicode_iscased
extern const size_t CASED_COUNT;
extern const LowerPair LOWERED[];
extern const size_t LOWERED_COUNT;
extern const ExtraCase EXTRA_CASES[];
extern const size_t EXTRA_CASE_COUNT;

}  // namespace platform::regex::detail::tables

// The character sets whose Python meaning PCRE2 does not share: Python's white space, and
// the surrogate stand-ins.
#pragma once

#include "platform/regex/code_point_set.h"

namespace platform::regex::detail {

// str.isspace(): PCRE2's \s lacks U+001C-001F and U+0085.
const CodePointSet& python_space();
const CodePointSet& python_non_space();

// PCRE2 cannot match a lone surrogate, so a subject that holds one carries each as a
// private-use code point at the same offset from the start of a stand-in block (same UTF-8
// length, same traits for matching: no case, not a word, digit or space character): the
// first of U+E000, U+E800 and U+F000 (2048 code points each) from which the subject holds
// nothing. A pattern is compiled once for subjects without surrogates (its surrogates
// match nothing) and, when first needed, once per stand-in block (its surrogates become
// their stand-ins, and what it says of the block itself matches nothing).
constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;
constexpr char32_t STAND_IN_BLOCKS[] = {0xE000, 0xE800, 0xF000};
constexpr char32_t NO_STAND_INS = 0;  // a subject without surrogates
constexpr bool is_surrogate(char32_t cp) { return cp >= SURROGATE_FIRST && cp <= SURROGATE_LAST; }
constexpr bool in_stand_in_block(char32_t cp, char32_t block) {
  return block != NO_STAND_INS && cp >= block && cp <= block + (SURROGATE_LAST - SURROGATE_FIRST);
}
constexpr char32_t surrogate_stand_in(char32_t cp, char32_t block) { return cp - SURROGATE_FIRST + block; }
// A Python set as PCRE2 must see it for subjects with that stand-in block.
CodePointSet for_subject(const CodePointSet& set, char32_t block);

}  // namespace platform::regex::detail

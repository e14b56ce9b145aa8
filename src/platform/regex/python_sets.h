// The character sets of Python's re (\w, \d, \s) from the host interpreter's database,
// and the surrogate stand-ins.
#pragma once

#include <string>

#include "platform/regex/code_point_set.h"

namespace platform::regex::detail {

const CodePointSet& python_space();      // str.isspace()
const CodePointSet& python_word();       // str.isalnum() or "_"
const CodePointSet& python_digit();      // str.isdecimal()
// The complement of a set above, in subject terms (surrogates as their stand-ins).
CodePointSet python_complement(const CodePointSet& set);

// Whether PCRE2's own \w, \d and \b under UCP are Python's: the same Unicode version as
// the host's database, and a \w of letters, numbers and "_" only (PCRE2 10.43 added
// marks and connectors). When they are not, patterns spell the sets out.
bool pcre2_classes_are_pythons();

// Python's \b (or \B): a change (or none) between word and non-word characters, never
// inside an empty string. `native` uses PCRE2's own \b, else the word set spelled out.
std::string word_boundary_item(bool negated, bool native);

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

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

// PCRE2 cannot match a lone surrogate, so subjects carry each one as the private-use
// code point at the same offset from U+E000 (same UTF-8 length, same category traits
// for matching: no case, not a word, digit or space character). Patterns are mapped
// the same way.
constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;
constexpr char32_t SURROGATE_STAND_IN_FIRST = 0xE000;
constexpr char32_t surrogate_stand_in(char32_t cp) {
  return cp >= SURROGATE_FIRST && cp <= SURROGATE_LAST ? cp - SURROGATE_FIRST + SURROGATE_STAND_IN_FIRST
                                                       : cp;
}
// The set with every surrogate replaced by its stand-in.
CodePointSet without_surrogates(const CodePointSet& set);

}  // namespace platform::regex::detail

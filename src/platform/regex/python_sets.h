// The character sets whose Python meaning PCRE2 does not share: Python's white space, and
// the surrogate stand-ins.
#pragma once

#include "platform/regex/code_point_set.h"

namespace platform::regex::detail {

// str.isspace(): PCRE2's \s lacks U+001C-001F and U+0085.
const CodePointSet& python_space();
const CodePointSet& python_non_space();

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

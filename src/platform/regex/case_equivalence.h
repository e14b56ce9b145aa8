// Python's IGNORECASE equality for str patterns: two characters match when their simple
// lower-case forms are equal or belong to one of Python's extra equivalence groups
// (i/U+0131, s/U+017F, the Greek symbol variants, ...). So "i" also matches U+0130 and
// U+0131, "k" the Kelvin sign, "s" the long s. PCRE2's caseless mode follows case
// folding instead and misses some of these, so patterns spell the sets out.
#pragma once

#include "platform/regex/code_point_set.h"

namespace platform::regex::detail {

// Every character that matches cp under IGNORECASE (cp included).
CodePointSet case_equivalents(char32_t cp);
// Every character that matches a class holding `members` under IGNORECASE.
CodePointSet case_closure(const CodePointSet& members);

}  // namespace platform::regex::detail

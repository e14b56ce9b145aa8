// The str predicates and unicodedata answers, from the host interpreter's database.
#include <algorithm>

#include "platform/text/text.h"
#include "platform/text/unicode_db.h"
#include "platform/text/unicode_props.h"

namespace platform::text {

// Answers character questions by testing flag bits in a per-code-point table record, so a
// predicate costs one two-level index lookup whatever the character. Code points past 0x10FFFF
// share record 0 and get its answers. Pair composition works differently: it searches a sorted
// table.
const char* category(char32_t cp) { return ucd::category_name(cp); }

bool is_alnum(char32_t cp) {
  // The lookup ANDs this mask with the record's flags, so one matching bit is enough. OR-ing the
  // enumerators gives an int, hence the cast back to Flag.
  return ucd::has(cp, static_cast<ucd::Flag>(ucd::ALPHA | ucd::DECIMAL | ucd::DIGIT | ucd::NUMERIC));
}

bool is_decimal(char32_t cp) { return ucd::has(cp, ucd::DECIMAL); }

bool is_alpha(char32_t cp) { return ucd::has(cp, ucd::ALPHA); }

bool is_identifier(std::u32string_view s) {
  // The empty test must come first: it guards both s[0] here and begin() + 1 below.
  if (s.empty() || !ucd::has(s[0], ucd::IDENTIFIER_START)) return false;
  return std::all_of(s.begin() + 1, s.end(), [](char32_t cp) { return ucd::has(cp, ucd::IDENTIFIER_CONTINUE); });
}

namespace detail {

bool is_cased(char32_t cp) { return ucd::has(cp, ucd::CASED); }
bool is_case_ignorable(char32_t cp) { return ucd::has(cp, ucd::CASE_IGNORABLE); }
bool is_printable(char32_t cp) { return ucd::has(cp, ucd::PRINTABLE); }
int decimal_value(char32_t cp) { return ucd::record(cp).decimal; }

}  // namespace detail

namespace ucd {

char32_t compose(char32_t first, char32_t second) {
  const Composition* begin = tables::COMPOSITIONS;
  const Composition* end = begin + tables::COMPOSITION_COUNT;
  const Composition* it = std::lower_bound(begin, end, std::pair{first, second}, [](const Composition& c, const auto& key) {
    return c.first != key.first ? c.first < key.first : c.second < key.second;
  });
  // The search yields the first entry not below the pair, which may be the end or a different
  // pair, so both halves are compared before the composite is used.
  return it != end && it->first == first && it->second == second ? it->composite : 0;
}

}  // namespace ucd

}  // namespace platform::text

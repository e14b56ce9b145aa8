// General categories and the properties Python derives from them, on utf8proc's data.
#include <algorithm>

#include <utf8proc.h>

#include "platform/text/case_tables.h"
#include "platform/text/text.h"
#include "platform/text/unicode_props.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

utf8proc_category_t category_of(char32_t cp) {
  if (cp > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

}  // namespace

const char* category(char32_t cp) {
  if (detail::is_surrogate(cp)) return "Cs";
  if (cp > 0x10FFFF) return "Cn";
  return utf8proc_category_string(static_cast<utf8proc_int32_t>(cp));
}

bool is_alnum(char32_t cp) {
  // Python: isalpha or isdecimal or isdigit or isnumeric, which over the whole
  // database is exactly the letter and number categories.
  switch (category_of(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_decimal(char32_t cp) { return category_of(cp) == UTF8PROC_CATEGORY_ND; }

namespace detail {

bool is_cased(char32_t cp) {
  switch (category_of(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
      return true;
    default: break;
  }
  const auto ranges = cased_beyond_letters();
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_case_ignorable(char32_t cp) {
  switch (category_of(cp)) {
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_SK:
      return true;
    default: break;
  }
  const auto punct = case_ignorable_punctuation();
  return std::binary_search(punct.begin(), punct.end(), cp);
}

bool is_printable(char32_t cp) {
  if (cp == ' ') return true;
  if (is_surrogate(cp)) return false;
  switch (category_of(cp)) {
    case UTF8PROC_CATEGORY_CC: case UTF8PROC_CATEGORY_CF: case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO: case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP: case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

int decimal_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 0x80 || !is_decimal(cp)) return -1;
  // Decimal digits are encoded as runs of whole 0..9 sets, so the offset from the
  // start of the run gives the value.
  char32_t first = cp;
  while (first > 0 && is_decimal(first - 1)) --first;
  return static_cast<int>((cp - first) % 10);
}

}  // namespace detail

}  // namespace platform::text

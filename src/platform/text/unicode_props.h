// Character properties that Python's str methods rest on, for use inside this facility.
#pragma once

namespace platform::text::detail {

bool is_cased(char32_t cp);            // Unicode Cased
bool is_case_ignorable(char32_t cp);   // Unicode Case_Ignorable
bool is_printable(char32_t cp);        // str.isprintable for one character
int decimal_value(char32_t cp);        // unicodedata.decimal, or -1

}  // namespace platform::text::detail

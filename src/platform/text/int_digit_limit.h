// Python 3.11 refuses to convert an int to or from decimal text of more digits than
// sys.get_int_max_str_digits() (4300 unless the host changed it; 0 means no limit).
#pragma once

#include <cstddef>

namespace platform::text {

// The limit in force now: the interpreter's, once the binding installed its reader.
int int_max_str_digits();
// Installs the reader of the interpreter's current limit (null restores 4300).
void set_int_max_str_digits_reader(int (*reader)());
// The limit when `digits` digits exceed it; 0 when they may be converted.
int exceeded_digit_limit(size_t digits);
// ValueError with Python's text when a decimal text of `digits` digits (sign and "_" not
// counted) may not be read as an int, or an int of that many digits written as text.
void check_digits_to_int(size_t digits);
void check_digits_to_str(size_t digits);

}  // namespace platform::text

// Decimal <-> hexadecimal digits of arbitrary integers. Python 3.11 refuses str() and
// int() of more than 4300 decimal digits but never limits base 16, so huge ints cross the
// binding in hexadecimal.
#pragma once

#include <string>
#include <string_view>

namespace binding {

// "-0x1f" or "0x1f" (Python's hex()) -> "-31" or "31".
std::string decimal_of_hex(std::string_view hex);
// "-31" or "31" -> "-0x1f" or "0x1f".
std::string hex_of_decimal(std::string_view decimal);

// Makes the core's int<->text conversions follow sys.get_int_max_str_digits(), read at
// each conversion long enough to meet it. Call once per module, with the GIL held.
void follow_interpreter_int_digit_limit();

}  // namespace binding

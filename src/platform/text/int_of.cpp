/*
 * Converts a value to an integer as Python's int() does: integers pass through, floats are cut
 * toward zero, and a text that parse_int turns down becomes a ValueError.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/text/text.h"

namespace platform::text {

Value int_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return Value(static_cast<int64_t>(v.as_bool()));
    case Value::Kind::Int:
    case Value::Kind::BigInt: return v;
    case Value::Kind::Float: {
      const double d = v.as_float();
      if (std::isnan(d)) throw Error(ErrorKind::ValueError, "cannot convert float NaN to integer");
      if (std::isinf(d)) throw Error(ErrorKind::OverflowError, "cannot convert float infinity to integer");
      const double whole = std::trunc(d);
      // The bound 9.2e18 stays below 2^63, about 9.223e18, so the cast cannot overflow; larger
      // values are printed in full, at most 309 digits and a sign.
      if (whole >= -9.2e18 && whole <= 9.2e18) return Value(static_cast<int64_t>(whole));
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.0f", whole);
      return Value::big_int(digits);
    }
    case Value::Kind::Str:
      if (auto n = parse_int(v.as_str())) return *n;
      throw Error(ErrorKind::ValueError, "invalid literal for int() with base 10: " + repr_str(v.as_str()));
    default:
      throw Error(ErrorKind::TypeError,
                  std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                      v.type_name() + "'");
  }
}

}  // namespace platform::text

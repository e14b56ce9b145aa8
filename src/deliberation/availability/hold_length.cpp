#include "deliberation/availability/hold_length.h"

#include <cmath>
#include <cstdlib>

#include "deliberation/availability/hold_time.h"
#include "platform/text/text.h"

namespace deliberation::availability {

using platform::Error;
using platform::ErrorKind;
using platform::Value;

namespace {

double big_int_as_float(const std::string& digits) {
  const double d = std::strtod(digits.c_str(), nullptr);
  if (std::isinf(d)) throw Error(ErrorKind::Other, "int too large to convert to float");
  return d;
}

double int_value_as_float(const Value& v) {
  if (v.kind() == Value::Kind::BigInt) return big_int_as_float(v.big_int_digits());
  return static_cast<double>(v.as_int());  // Int or Bool
}

}  // namespace

double whole_hold_seconds(const Value& hold_seconds) {
  if (!hold_seconds.truthy()) return MODEL_UNAVAILABLE_TTL_SECONDS;
  switch (hold_seconds.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::BigInt:
      return int_value_as_float(hold_seconds);
    case Value::Kind::Float: {
      const double d = hold_seconds.as_float();
      if (std::isnan(d)) throw Error(ErrorKind::ValueError, "cannot convert float NaN to integer");
      if (std::isinf(d)) throw Error(ErrorKind::Other, "cannot convert float infinity to integer");
      return std::trunc(d);
    }
    case Value::Kind::Str: {
      if (auto n = platform::text::parse_int(hold_seconds.as_str())) return int_value_as_float(*n);
      throw Error(ErrorKind::ValueError,
                  "invalid literal for int() with base 10: " + platform::text::repr_str(hold_seconds.as_str()));
    }
    default:
      throw Error(ErrorKind::TypeError, std::string("int() argument must be a string, a bytes-like object or a "
                                                    "real number, not '") +
                                            hold_seconds.type_name() + "'");
  }
}

void keep_later_expiry(AvailabilityCache& cache, const std::string& key, double expiry) {
  if (const Value* stored = cache.find(key)) {
    if (expiry > expiry_number(*stored)) cache.set(key, Value(expiry));
    return;
  }
  // max(0, expiry): the integer 0 stays when the new expiry is not later.
  cache.set(key, expiry > 0 ? Value(expiry) : Value(0));
}

double expiry_number(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_float();
  throw Error(ErrorKind::TypeError, std::string("'<' not supported between instances of 'float' and '") +
                                        v.type_name() + "'");
}

}  // namespace deliberation::availability

/*
 * Computes the length of a hold and merges its expiry into the cache map being updated, with a
 * numeric check on stored expiries that the code reading holds uses too.
 */
#include "deliberation/availability/hold_length.h"

#include "deliberation/availability/hold_time.h"
#include "platform/text/python_builtins.h"

namespace deliberation::availability {

using platform::Error;
using platform::ErrorKind;
using platform::Value;

double whole_hold_seconds(const Value& hold_seconds) {
  if (!hold_seconds.truthy()) return MODEL_UNAVAILABLE_TTL_SECONDS;
  // The cut comes after the truth test, so 0.5 becomes a hold of 0 seconds, not the default.
  return platform::text::py_float(platform::text::py_int(hold_seconds));
}

void keep_later_expiry(AvailabilityCache& cache, const std::string& key, double expiry) {
  if (const Value* stored = cache.find(key)) {
    // An equal or earlier expiry changes nothing: 5000 stored against a new 4000 stays 5000.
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

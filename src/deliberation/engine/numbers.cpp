/*
 * Number conversions that turn a refused or oversized value into nullopt, so callers can pick
 * their own default with value_or.
 */
#include "deliberation/engine/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace deliberation::engine {

std::optional<long long> python_int(const platform::Value& v) {
  try {
    const platform::Value n = platform::text::int_of(v);
    // An integer too large for this form falls through to nullopt.
    if (n.is_small_int()) return n.as_int();
  } catch (const platform::Error&) {
    // int() refused the value: the caller's default stands.
  }
  return std::nullopt;
}

double round4(double x) { return platform::text::round_digits(x, 4); }

}  // namespace deliberation::engine

#include "deliberation/engine/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace deliberation::engine {

std::optional<long long> python_int(const platform::Value& v) {
  try {
    const platform::Value n = platform::text::int_of(v);
    if (n.is_small_int()) return n.as_int();
  } catch (const platform::Error&) {
    // int() refused the value: the caller's default stands.
  }
  return std::nullopt;
}

double round4(double x) {
  // Beyond 1e15 a double has no more than three binary fraction digits: already exact.
  if (!std::isfinite(x) || std::fabs(x) >= 1e15) return x;
  // printf rounds the exact binary value to nearest, ties to even, as Python's round does.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", x);
  return std::strtod(buf, nullptr);
}

}  // namespace deliberation::engine

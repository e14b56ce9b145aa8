#include "deliberation/engine/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace deliberation::engine {

std::optional<long long> python_int(const platform::Value& v) {
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  if (v.is_small_int()) return v.as_int();
  if (v.is_float()) {
    const double d = std::trunc(v.as_float());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_str()) {
    std::optional<platform::Value> parsed = platform::text::parse_int(v.as_str());
    if (parsed && parsed->is_small_int()) return parsed->as_int();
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

// Python's number rules where the engine's records depend on them.
#pragma once

#include <optional>

#include "platform/value/value.h"

namespace deliberation::engine {

// int(value) as the host computes it (an int, a float cut toward zero, a bool, a text
// holding a decimal integer with blanks around it); nullopt where int() would fail or the
// result leaves 64 bits.
std::optional<long long> python_int(const platform::Value& v);
// round(x, 4): to nearest on the exact binary value, ties to even.
double round4(double x);

}  // namespace deliberation::engine

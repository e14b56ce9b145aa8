// Values the engine keeps in records that it later saves as JSON.
#pragma once

#include "platform/value/value.h"

namespace platform::json {

// True when dumps() can write the value without a default= fallback.
bool is_json_safe(const Value& v);
// The value with every part that JSON cannot hold (a set, a host object) replaced by its
// str() text, as json.dumps(..., default=str) writes it; the value itself when it is safe.
Value json_safe(Value v);

}  // namespace platform::json

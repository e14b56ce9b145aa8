/*
 * Checks a value tree for sets and host objects and swaps each for its str() text, walking lists,
 * tuples and map values recursively.
 */
#include "platform/json/json_safe.h"

#include "platform/text/text.h"

namespace platform::json {

bool is_json_safe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Set:
    case Value::Kind::Host: return false;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      for (const Value& item : v.as_array())
        if (!is_json_safe(item)) return false;
      return true;
    case Value::Kind::Map:
      // Only the values are checked; keys are not looked at.
      for (const auto& entry : v.as_map())
        if (!is_json_safe(entry.second)) return false;
      return true;
    default: return true;
  }
}

Value json_safe(Value v) {
  if (is_json_safe(v)) return v;
  switch (v.kind()) {
    case Value::Kind::Set:
    case Value::Kind::Host: return Value(text::str_of(v));
    case Value::Kind::List:
    case Value::Kind::Tuple:
      // Each item is moved out, converted and put back in its own slot, so order and length hold
      // and a tuple stays a tuple.
      for (Value& item : v.as_array()) item = json_safe(std::move(item));
      return v;
    case Value::Kind::Map:
      for (auto& entry : v.as_map()) entry.second = json_safe(std::move(entry.second));
      return v;
    default: return v;
  }
}

}  // namespace platform::json

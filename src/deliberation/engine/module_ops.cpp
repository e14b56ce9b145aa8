/*
 * Thin helpers through which the engine reaches the host module's operations and attributes and
 * handles its loosely typed values. Calls go out through op, while module_value fetches the
 * attribute itself so that it can be passed on. The rest mirror Python behaviour, including the
 * error kinds and message texts, so a wrong type fails here as it would in the host's own code.
 */
#include "deliberation/engine/module_ops.h"

#include "deliberation/core/late_bound.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Value;

Value op(const char* name, const platform::Array& args, const platform::Map& kwargs) {
  return core::call_module_operation(name, args, kwargs);
}

Value module_value(const char* name) {
  std::optional<Value> found = platform::host().module_attribute(name);
  if (!found) {
    throw platform::Error(platform::ErrorKind::AttributeError,
                          std::string("module 'ai.deliberation' has no attribute '") + name + "'");
  }
  return *found;
}

std::string error_text(const platform::Error& e) { return e.what(); }

std::string text_of(const Value& v) { return platform::text::str_of(v); }

size_t length_of(const Value& v) {
  if (v.is_str()) return platform::text::length(v.as_str());
  if (v.is_sequence() || v.is_set()) return v.as_array().size();
  if (v.is_map()) return v.as_map().size();
  platform::throw_type_error(std::string("object of type '") + v.type_name() + "' has no len()");
}

// The result is a reference, tied to the record's map or to what the map's get returns, so keep
// the record alive while using it.
const Value& get(const Value& record, std::string_view key) {
  if (!record.is_map()) platform::throw_no_attribute(record, "get");
  return record.as_map().get(key);
}

Value get_or(const Value& record, std::string_view key, Value fallback) {
  if (!record.is_map()) platform::throw_no_attribute(record, "get");
  return record.as_map().get_or(key, std::move(fallback));
}

namespace {

// The left operand is checked first, as Python does, and each side has its own message.
std::string concat(const Value& a, const Value& b) {
  if (!a.is_str()) platform::throw_type_error(std::string("unsupported operand type(s) for +: '") + a.type_name() + "' and 'str'");
  if (!b.is_str())
    platform::throw_type_error("can only concatenate str (not \"" + std::string(b.type_name()) + "\") to str");
  return a.as_str() + "\n\n" + b.as_str();
}

}  // namespace

Value append_block(const Value& context, const Value& block) {
  if (!context.truthy()) return block;
  return Value(concat(context, block));
}

// The emptiness test is on context in both helpers; an empty block is still joined, leaving a bare
// blank line.
Value prepend_block(const Value& block, const Value& context) {
  if (!context.truthy()) return block;
  return Value(concat(block, context));
}

}  // namespace deliberation::engine

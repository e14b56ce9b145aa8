/*
 * Looks up one key of a seat configuration for the callers that build prompts and staging,
 * treating a plain map and a host mapping alike; the other two readers go through config_value, so
 * its null for a missing key becomes "" or false there.
 */
#include "deliberation/context/seat_config.h"

#include "deliberation/core/fail_soft.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Value;

Value config_value(const Value& config, std::string_view key) {
  if (config.is_map()) return config.as_map().get_or(key, Value());
  if (!config.is_host()) return Value();
  // A host mapping that cannot answer counts as not holding the key.
  return core::or_fallback([&] { return platform::host().call_method(config, "get", {Value(key)}); }, Value());
}

std::string config_text(const Value& config, std::string_view key) {
  Value v = config_value(config, key);
  if (!v.truthy()) return {};
  return core::or_fallback([&] { return platform::text::str_of(v); }, std::string());
}

bool config_text_is(const Value& config, std::string_view key, std::string_view expected) {
  Value v = config_value(config, key);
  // A stored number 1 does not equal "1" here, whereas config_text would first convert it.
  return v.is_str() && v.as_str() == expected;
}

}  // namespace deliberation::context

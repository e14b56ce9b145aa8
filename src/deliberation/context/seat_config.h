// Reading one key of a seat configuration, whether it crossed as a plain map or as the
// host's own dict (kept by reference so that it comes back as the very same object).
#pragma once

#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::context {

// config[key] when config is a map holding it; for a host object, its get(key). Null when
// absent, and for every other kind of config.
platform::Value config_value(const platform::Value& config, std::string_view key);
// The text form of config[key], absent, null and other false values counting as "".
std::string config_text(const platform::Value& config, std::string_view key);
// config[key] == expected, only for a stored text (no conversion).
bool config_text_is(const platform::Value& config, std::string_view key, std::string_view expected);

}  // namespace deliberation::context

// A failure text can quote what a backend saw (a request URL, a tool's complaint about its
// key); the seat's configured key never leaves in it.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

// Shorter values are no real key, and replacing them would garble the text.
inline constexpr size_t KEY_MIN_CHARS = 8;

// `text` with every occurrence of the seat's `api_key` and of the value of the variable
// its `env_key` names masked as "***".
std::string without_configured_keys(std::string text, const platform::Value& config);

}  // namespace deliberation::calls

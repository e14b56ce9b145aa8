// Which vendor stands behind a seat, read from its id, model and display name.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::quorum {

// The seat's vendor in lower case ("anthropic", "openai", "google", "xai", "meta",
// "deepseek", else the seat id itself, or "unknown"); never empty. A config that is
// absent or not a map counts as an empty map. Throws AttributeError when the seat id
// tests true but is not text.
std::string vendor_for_model(const platform::Value& model_id,
                             const platform::Value& model_config = platform::Value());

}  // namespace deliberation::quorum

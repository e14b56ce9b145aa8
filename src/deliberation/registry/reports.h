// What the host shows the user about the panel without running a deliberation: which
// seats are switched on and how to switch on the rest, and whose keys a run would use.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace deliberation::registry {

inline constexpr std::string_view CONFIGURE_MODELS_NOTE =
    "CLI backends use your existing subscription (no extra API cost). API backends require separate API keys.";
inline constexpr std::string_view STATUS_BYOK_NOTE = "Using your own API keys.";
inline constexpr std::string_view STATUS_NONE_NOTE =
    "No models available. Configure API keys in ~/.kestrow/models.json or hosted keys will be used when available.";

// configure_models(): configured_models, model_details, missing_models, config_path, note.
// get_deliberation_status(): mode ("byok", "hosted" or "none"), then the mode's note and
// byok_models where the mode has them.
//
// Both read the registry through the module's get_models_config (and the status also
// the module's _load_hosted_models), so a host's replacement of either is honoured. They
// catch nothing: a registry without items(), or a seat without get() (a models file whose
// entry is a text, say), fails with the AttributeError of that access.
platform::Value configure_models();
platform::Value get_deliberation_status();

}  // namespace deliberation::registry

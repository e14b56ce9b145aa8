// The two call deadlines: how long a command-line seat's child may run, and how long the
// engine waits for one panel call.
#pragma once

#include "platform/value/value.h"

namespace deliberation::registry {

inline constexpr int DEFAULT_CLI_TIMEOUT_SECONDS = 600;
inline constexpr int DEFAULT_MODEL_TIMEOUT_SECONDS = 45;

// Whole seconds (an Int, or a BigInt for absurdly large settings: there is no upper
// bound). Neither resolver fails or logs.
platform::Value resolve_deliberate_cli_timeout();
platform::Value resolve_deliberate_model_timeout();
// The smaller of cli_timeout and the per-model deadline resolved now; cli_timeout on a tie.
platform::Value agy_artifact_review_timeout(const platform::Value& cli_timeout);

// A resolved deadline in seconds, for waiting on it.
double deadline_seconds(const platform::Value& whole_seconds);

}  // namespace deliberation::registry

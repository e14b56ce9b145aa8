// The premium gates before the first round: seats over their monthly budget, or needing
// an approval an autonomous run lacks, are kept out, and every removal is recorded.
#pragma once

#include <utility>

#include "platform/value/value.h"

namespace deliberation::policy {

// _apply_premium_cost_gate(enabled_models, scope, launcher, now=None): (kept, dropped).
std::pair<platform::Map, platform::Map> apply_premium_cost_gate(const platform::Value& enabled_models,
                                                                const platform::Value& scope,
                                                                const platform::Value& launcher,
                                                                const platform::Value& now);

// _premium_models_dropped_out_of_scope(pre_filter_models, post_filter_models, scope).
platform::Map premium_models_dropped_out_of_scope(const platform::Value& pre_filter_models,
                                                  const platform::Value& post_filter_models,
                                                  const platform::Value& scope);

}  // namespace deliberation::policy

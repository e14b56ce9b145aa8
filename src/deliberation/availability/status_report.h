// The read-only availability report for the host: per seat, its account route, the
// holds stored for its candidate models and route, and whether it counts as unavailable.
#pragma once

#include "platform/value/value.h"

namespace deliberation::availability {

// {"models": {seat: entry}, "now": float, "ttl_seconds": 3600}. `configs` null means the
// registry from get_models_config(); `now` that is not an int or float means the clock.
// Writes nothing and never fails on account of the registry, a seat or the cache.
platform::Value model_availability_status(const platform::Value& configs = platform::Value(),
                                          const platform::Value& now = platform::Value());

}  // namespace deliberation::availability

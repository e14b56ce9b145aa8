// The one road of every seat question: request scrubbing and the panelist preamble, then
// the seat's candidate models in priority order past the held ones, with the holds and
// clearances each reply earns recorded in the availability cache.
#pragma once

#include <string>

#include "deliberation/calls/seat_call_args.h"
#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr const char* FALLBACK_EVENT = "candidate_fallback_served";

// The reply or a sentinel; never raises for a failure a backend reports. Blocks for the
// whole call: run it without the GIL.
platform::Value call_model(const ModelCallArgs& args);

// The preamble for this seat ("" for none), by the seat's file capability.
std::string panelist_preamble(const platform::Value& config, bool allow_mcp);

// The seat's candidate models in priority order; never empty.
platform::Array candidate_models(const platform::Value& config);

}  // namespace deliberation::calls

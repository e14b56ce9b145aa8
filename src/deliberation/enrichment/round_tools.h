// The tool phase after a round: the requests of every reply run, at most the per-seat
// limit of them, one after another, and come back as RoundToolResults.
#pragma once

#include "platform/value/value.h"

namespace deliberation::enrichment {

// _process_tool_requests_for_round(round_responses): seat id -> list of ToolCallRecord
// {"tool", "args", "outcome"}, in the order of the responses map; a seat without requests
// has no entry. A reply that opens with "[" is scanned only when it opens with a request.
platform::Map process_tool_requests_for_round(const platform::Map& round_responses);

}  // namespace deliberation::enrichment

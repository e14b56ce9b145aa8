// The tool results block that the next round's prompts carry.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::enrichment {

// _format_tool_results_for_context(tool_results): "" for an empty (or non-map) input,
// else the header and one line per record whose status is ok, error, timeout, denied or
// skipped. An ok result is written as one-line ASCII JSON, cut after 2000 characters.
// KeyError for a record without "tool" or "outcome", or an ok outcome without "result".
std::string format_tool_results_for_context(const platform::Value& tool_results);

}  // namespace deliberation::enrichment

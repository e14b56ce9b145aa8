// The draft-writing seats ("muse_cli", "copilot_cli"): the host's social module runs
// their tools; this branch adds the copilot quota hold, the paths the seat may read, the
// deadline and the short reason of an empty answer.
#pragma once

#include <string>
#include <vector>

#include "deliberation/calls/dispatch.h"
#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr size_t FAILURE_DETAIL_CHARS = 360;

platform::Value call_draft_seat(const Attempt& attempt);

// The reason of the last diagnostics event ("outcome: reason", white space folded, at most
// FAILURE_DETAIL_CHARS characters), or "" when there is none. Never fails.
std::string cli_seat_failure_detail(const platform::Value& diagnostics);

// The prompt's path lines canonicalised, in order, each granted; only the staged ones
// when any is staged. A line through a loop of links raises RuntimeError, as Path.resolve.
std::vector<std::string> panel_paths(std::string_view prompt);

}  // namespace deliberation::calls

// One tool request between rounds: the whitelist, the private-space guard, the lookup in
// the host's tool server module and the call on a worker under the tool deadline, each
// ending as a ToolOutcome {"status", "result" | "error"}.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::enrichment {

// _execute_deliberation_tool(tool_name, args). Raises only what passes through: a
// failure of loading ai.server that is no import failure, a failed lookup other than a
// missing name, a thread that cannot be started, and KeyboardInterrupt / SystemExit.
// `args` must be a map of named arguments (TypeError at the hand-over otherwise).
platform::Value execute_deliberation_tool(const platform::Value& tool_name, const platform::Value& args);

// The same through the module's name, so that a host's replacement runs instead.
platform::Value module_execute_deliberation_tool(const platform::Value& tool_name, const platform::Value& args);

}  // namespace deliberation::enrichment

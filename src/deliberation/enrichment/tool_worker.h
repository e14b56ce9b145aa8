// One tool call on a worker thread of its own, waited for under a deadline. A call still
// running at the deadline is abandoned: its thread finishes on its own and nothing reads
// what it returns; a call that had not begun by then never runs.
#pragma once

#include <optional>

#include "platform/host/error.h"
#include "platform/value/value.h"

namespace deliberation::enrichment {

struct WorkerOutcome {
  enum class Kind { Returned, Raised, TimedOut } kind = Kind::TimedOut;
  platform::Value value;                // Returned: the call's result, JSON-safe
  std::optional<platform::Error> error; // Raised: the call's error (fatal ones included)
};

// Calls `fn(**kwargs)` through the host on a new thread named "delib-tool_0" and waits at
// most `timeout_seconds` (<= 0: only a call that is already done counts). Throws
// Error(RuntimeError) when no thread can be started.
WorkerOutcome call_on_worker(const platform::Value& fn, const platform::Map& kwargs, double timeout_seconds);

}  // namespace deliberation::enrichment

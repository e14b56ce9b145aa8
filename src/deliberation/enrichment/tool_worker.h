// One tool call on a worker of its own, waited for under a deadline. The worker is a
// one-thread pool of the host's (threads named "delib-tool_0"), made for this call alone
// and shut down without waiting: a call still running at the deadline is abandoned and
// finishes on its own, nothing reads what it returns; a call that had not begun never runs.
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

// Calls `fn(**kwargs)` on the worker and waits at most `timeout_seconds`. A failure to
// start the worker or hand the call over passes to the caller, the pool shut down first.
WorkerOutcome call_on_worker(const platform::Value& fn, const platform::Map& kwargs, double timeout_seconds);

}  // namespace deliberation::enrichment

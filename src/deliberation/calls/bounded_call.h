// One panel-round seat call under the per-model deadline: the call runs on a daemon
// thread of its own and is abandoned when the deadline passes, so a hung seat never stalls
// a round. An abandoned call is cancelled: its child processes end at once and it starts
// no further attempt.
#pragma once

#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr const char* WORKER_THREAD_PREFIX = "deliberation-";

// The reply, a sentinel, or what the seat's executor-review hook returns (a reference to the
// host's own object). `kwargs` go to _call_model unchanged. Blocks up to the deadline: run
// it without the GIL. When the caller's own scope is cancelled meanwhile, the call is too,
// and the result is a "call cancelled" sentinel.
platform::Value call_model_bounded(const platform::Value& model_id, const platform::Value& config,
                                   const platform::Value& prompt, const platform::Value& system_prompt,
                                   const platform::Map& kwargs);

}  // namespace deliberation::calls

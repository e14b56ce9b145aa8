// One API call under hard execution limits: the contract check, and the launch of a fresh
// worker process of the host interpreter that makes the call, bounded by time and bytes.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr size_t BOUNDED_API_MAX_PACKET_BYTES = 262144;
inline constexpr size_t BOUNDED_API_MAX_REPLY_BYTES = 65536;
inline constexpr const char* BOUNDED_API_WORKER_COMMAND =
    "from ai.deliberation import _bounded_api_stdin_worker; _bounded_api_stdin_worker()";

// `_validate_api_limits`: the validated limits (timeout_seconds as a float, max_candidates
// 1, sdk_retries 0), or ValueError "invalid bounded API contract" / "invalid bounded API
// deadline". Numbers must be of exactly the int or float kind: the binding hands int and
// float subclasses over as host objects, so they fail the kind tests.
platform::Value validate_api_limits(const platform::Value& config, const platform::Value& limits,
                                    const platform::Value& direct_api, const platform::Value& allow_mcp,
                                    const platform::Value& max_tokens);

struct BoundedApiRequest {
  platform::Value model_id;
  platform::Value config;
  platform::Value prompt;
  platform::Value system_prompt;
  platform::Value direct_api;
  platform::Value max_tokens;
  platform::Value allow_mcp;
  platform::Value api_limits;
  bool executor_isolated = false;
};

// `_call_api_with_limits`: the worker's reply or a "bounded API ..." sentinel. Blocks the
// caller until about the deadline at most.
std::string call_api_with_limits(const BoundedApiRequest& request);

}  // namespace deliberation::calls

// One attempt on one model of one seat: the request is normalised (endpoint variables,
// execution limits, the effective model, no-path-access) and sent to the backend that the
// seat's format and `direct_api` choose.
#pragma once

#include <optional>
#include <string>

#include "deliberation/calls/seat_call_args.h"
#include "platform/value/value.h"

namespace deliberation::calls {

inline constexpr const char* INVALID_LIMITS = "bounded API invalid execution limits";

// What every backend branch of one attempt works with.
struct Attempt {
  platform::Value model_id;
  platform::Value config;  // the caller's map, or a copy with api_url expanded
  platform::Value prompt;
  platform::Value system_prompt;
  platform::Value effective_model;
  bool no_path_access = false;
  bool allow_mcp = false;  // false under no-path access
  bool direct_api = false;
  platform::Value max_tokens;
  platform::Value format;  // after the direct-API remap
  std::optional<platform::Value> api_limits;  // validated
};

// The backend's reply or a sentinel. Blocks for the whole attempt: run it without the GIL.
platform::Value call_model_single(const SingleCallArgs& args);

// A command-line format under `direct_api` is called through its vendor's API: "gemini_cli"
// as "google", "codex_cli" as "openai"; every other format stays as it is.
platform::Value api_format(const platform::Value& format, bool direct_api);

// The configuration the attempt works on: a copy with `api_url`'s environment references
// expanded when it has one, else the caller's map itself.
platform::Value with_expanded_api_url(const platform::Value& config);

}  // namespace deliberation::calls

// The API branch of one seat-call attempt: the dispatch hands every call that no
// command-line backend takes to this function, which resolves the credential, runs the
// vendor adapter chosen by the format and maps every failure to a sentinel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

struct ApiCall {
  std::string model_id;
  platform::Value config;          // the seat's config, api_url already expanded
  std::string prompt;
  std::string system_prompt;
  bool direct_api = false;
  std::int64_t max_tokens = 4096;
  std::string effective_model;
  std::string fmt;                 // after the direct-API remap
  bool allow_mcp = false;          // false under no-path access
  std::optional<platform::Value> api_limits;  // validated limits of the hard-limited mode
};

// The reply text or an error sentinel.
std::string call_api_branch(const ApiCall& call);

}  // namespace deliberation::calls

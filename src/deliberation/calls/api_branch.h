// The API branch of one seat-call attempt: the dispatch hands every call that no
// command-line backend takes to this function, which resolves the credential, runs the
// vendor adapter chosen by the format and maps every failure to a sentinel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/http.h"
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
  // The built-in vendor client forms; false sends the plain HTTPS form instead (and under
  // limits gives the "SDK unavailable" sentinel).
  bool client_forms = true;
  // Cancels the call's requests (the per-call deadline); else the calling thread's token.
  std::shared_ptr<platform::http::Cancel> cancel;
};

// The reply exactly as the vendor or a delegate gave it: normally text, null when an
// OpenAI-compatible vendor sends no content, or a sentinel. Never throws for a failure of
// the vendor, the network or a delegate; a fatal host error (KeyboardInterrupt) passes.
platform::Value call_api_branch_reply(const ApiCall& call);

// The same reply as text (null as the empty text, which the sentinel detector reads as a
// failure).
std::string call_api_branch(const ApiCall& call);

}  // namespace deliberation::calls

// The vendor adapters of the API branch. Each sends one request (two for the
// OpenAI-compatible retry without temperature) and returns the reply, or throws the
// failure for the branch's error mapping.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "deliberation/calls/api_branch.h"
#include "platform/value/value.h"

namespace deliberation::calls {

struct AdapterCall {
  const ApiCall& call;
  std::string api_key;
  std::string sys_prompt;  // never empty
  bool limited = false;    // the hard-limited mode
  double timeout_seconds;  // network time-out of every request
  // Secrets found on the way (an access token) that error texts must not show.
  std::vector<std::string>& secrets;
};

platform::Value anthropic_adapter(const AdapterCall& a);
platform::Value openai_adapter(const AdapterCall& a);
platform::Value google_adapter(const AdapterCall& a);

// The text of an optional config key: "" when absent, the text itself when a str, else
// Python's str() of the value.
std::string config_text(const platform::Value& config, const char* key, const std::string& fallback = "");
// A config key's value when truthy, as text; otherwise "".
std::string config_text_if_truthy(const platform::Value& config, const char* key);
// A base URL without its trailing "/" characters, ready for a path to be appended.
std::string without_trailing_slashes(std::string url);

}  // namespace deliberation::calls

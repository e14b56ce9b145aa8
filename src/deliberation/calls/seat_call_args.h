// The arguments of the seat-call operations, kept as the host passed them so that a
// replaced operation receives them unchanged.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

// _call_model(model_id, config, prompt, system_prompt="", direct_api=False,
//             max_tokens=4096, allow_mcp=False, panelist_mode=True, api_limits=None)
struct ModelCallArgs {
  platform::Value model_id;
  platform::Value config;
  platform::Value prompt;
  platform::Value system_prompt = platform::Value("");
  platform::Value direct_api = platform::Value(false);
  platform::Value max_tokens = platform::Value(4096);
  platform::Value allow_mcp = platform::Value(false);
  platform::Value panelist_mode = platform::Value(true);
  platform::Value api_limits;

  // Sets the keyword arguments of a call, as Python binds them: TypeError for a name the
  // operation does not take or one already given by position (model_id to system_prompt).
  void apply_keywords(const platform::Map& kwargs);
};

// _call_model_single(model_id, config, prompt, system_prompt="", direct_api=False,
//                    max_tokens=4096, allow_mcp=False, model_override="", api_limits=None)
struct SingleCallArgs {
  platform::Value model_id;
  platform::Value config;
  platform::Value prompt;
  platform::Value system_prompt = platform::Value("");
  platform::Value direct_api = platform::Value(false);
  platform::Value max_tokens = platform::Value(4096);
  platform::Value allow_mcp = platform::Value(false);
  platform::Value model_override = platform::Value("");
  platform::Value api_limits;
};

// The seat's configuration as a map; a value that is no map reads as an empty one.
const platform::Map& config_map(const platform::Value& config);

// The sentinel of the test switch, or "" when INTERNAL_PYTEST_GUARD is not exactly "1".
std::string pytest_guard_skip(const platform::Value& model_id);

}  // namespace deliberation::calls

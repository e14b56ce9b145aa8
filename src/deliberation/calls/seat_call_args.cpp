/*
 * Binds keyword arguments to the fields of a seat call, gives readers a map for whatever
 * configuration they hold, and builds the text that stands in for a call under the test switch.
 */
#include "deliberation/calls/seat_call_args.h"

#include <optional>

#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::calls {

using platform::Map;
using platform::Value;

// Values are stored without a type check. Fields change as the map is walked, so a throw on a
// later name leaves the earlier ones set.
void ModelCallArgs::apply_keywords(const Map& kwargs) {
  for (const auto& [name, value] : kwargs) {
    if (name == "direct_api") direct_api = value;
    else if (name == "max_tokens") max_tokens = value;
    else if (name == "allow_mcp") allow_mcp = value;
    else if (name == "panelist_mode") panelist_mode = value;
    else if (name == "api_limits") api_limits = value;
    else if (name == "model_id" || name == "config" || name == "prompt" || name == "system_prompt")
      platform::throw_type_error("_call_model() got multiple values for argument '" + name + "'");
    else
      platform::throw_type_error("_call_model() got an unexpected keyword argument '" + name + "'");
  }
}

const Map& config_map(const Value& config) {
  static const Map& empty = *new Map;  // never destroyed: read by threads at exit
  // The result may refer into config, so it must not outlive it.
  return config.is_map() ? config.as_map() : empty;
}

std::string pytest_guard_skip(const Value& model_id) {
  // An unset variable compares unequal too, so the call goes ahead.
  if (platform::files::getenv("INTERNAL_PYTEST_GUARD") != std::optional<std::string>("1")) return "";
  return core::sentinel(platform::text::str_of(model_id) +
                        " skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_model to test deliberation flows");
}

}  // namespace deliberation::calls

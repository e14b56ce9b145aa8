/*
 * Collects the seat's key from its configuration and from the environment variable it names, then
 * masks both in a text about to be passed on.
 */
#include "deliberation/calls/key_redaction.h"

#include <optional>
#include <vector>

#include "deliberation/calls/api_error.h"
#include "deliberation/calls/seat_call_args.h"
#include "platform/files/files.h"

namespace deliberation::calls {

using platform::Value;

std::string without_configured_keys(std::string text, const Value& config) {
  const platform::Map& c = config_map(config);
  std::vector<std::string> keys;
  if (const Value& key = c.get("api_key"); key.is_str()) keys.push_back(key.as_str());
  if (const Value& name = c.get("env_key"); name.is_str() && !name.as_str().empty())
    if (std::optional<std::string> value = platform::files::getenv(name.as_str())) keys.push_back(std::move(*value));
  // Runs after both sources are gathered, so the length limit covers the environment value too;
  // with no key left the text is returned unchanged.
  std::erase_if(keys, [](const std::string& k) { return k.size() < KEY_MIN_CHARS; });
  return keys.empty() ? text : mask_secrets(std::move(text), std::move(keys));
}

}  // namespace deliberation::calls

#include "deliberation/calls/key_redaction.h"

#include <optional>

#include "deliberation/calls/seat_call_args.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::calls {

using platform::Value;

std::string without_configured_keys(std::string text, const Value& config) {
  const platform::Map& c = config_map(config);
  std::optional<std::string> keys[2];
  if (const Value& key = c.get("api_key"); key.is_str()) keys[0] = key.as_str();
  if (const Value& name = c.get("env_key"); name.is_str() && !name.as_str().empty())
    keys[1] = platform::files::getenv(name.as_str());
  for (const auto& key : keys)
    if (key && key->size() >= KEY_MIN_CHARS && text.find(*key) != std::string::npos)
      text = platform::text::replace(text, *key, KEY_REDACTED);
  return text;
}

}  // namespace deliberation::calls

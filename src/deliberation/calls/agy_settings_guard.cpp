/*
 * Inspects the Antigravity settings file and returns either an empty text or the sentinel for the
 * first check that fails. The checks run from a missing file through an unreadable one to
 * forbidden settings, and settings that cannot be understood are refused rather than ignored.
 */
#include "deliberation/calls/agy_settings_guard.h"

#include <optional>
#include <string>

#include "deliberation/calls/gemini_command_line.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/json/json.h"

namespace deliberation::calls {

namespace files = platform::files;
using platform::Value;

std::string agy_no_path_access_error(std::string_view cli_path) {
  if (!is_antigravity_command(cli_path)) return "";
  const std::string path = files::join({files::getenv_or("HOME", "/root"), ".gemini", "antigravity-cli", "settings.json"});
  if (!files::exists(path))
    return core::sentinel("agy settings.json not found; bind a stripped settings file before using agy under no_path_access");
  // The settings as JSON, or nullopt when they cannot be read or parsed.
  const std::optional<Value> settings = core::or_fallback(
      [&]() -> std::optional<Value> { return platform::json::loads(files::read_text(path)); }, std::optional<Value>());
  if (!settings)
    return core::sentinel("agy settings.json unreadable or malformed; cannot verify MCP isolation under no_path_access");
  // This must come before the key checks, because as_map below needs a map.
  if (!settings->is_map())
    return core::sentinel("agy settings.json is not a JSON object; cannot verify MCP isolation under no_path_access");
  // The key's presence is enough to refuse: an empty "mcpServers" object is rejected too.
  if (settings->as_map().contains("mcpServers"))
    return core::sentinel("agy settings.json contains mcpServers; bind a stripped settings file before using agy under no_path_access");
  // An absent key or a false value passes; any value that tests true is refused.
  if (settings->get("allowNonWorkspaceAccess").truthy())
    return core::sentinel("agy settings.json has allowNonWorkspaceAccess=true; bind a stripped settings file with non-workspace access disabled");
  return "";
}

}  // namespace deliberation::calls

#include "deliberation/calls/agy_settings_guard.h"

#include <exception>
#include <string>

#include "deliberation/calls/gemini_command_line.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/json/json.h"

namespace deliberation::calls {

namespace files = platform::files;
using platform::Value;

namespace {

// The settings as JSON, or nullopt when they cannot be read or parsed.
std::optional<Value> read_settings(const std::string& path) {
  try {
    return platform::json::loads(files::read_text(path));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string agy_no_path_access_error(std::string_view cli_path) {
  if (!is_antigravity_command(cli_path)) return "";
  const std::string path = files::join({files::getenv_or("HOME", "/root"), ".gemini", "antigravity-cli", "settings.json"});
  if (!files::exists(path))
    return core::sentinel("agy settings.json not found; bind a stripped settings file before using agy under no_path_access");
  std::optional<Value> settings = read_settings(path);
  if (!settings)
    return core::sentinel("agy settings.json unreadable or malformed; cannot verify MCP isolation under no_path_access");
  if (!settings->is_map())
    return core::sentinel("agy settings.json is not a JSON object; cannot verify MCP isolation under no_path_access");
  if (settings->as_map().contains("mcpServers"))
    return core::sentinel("agy settings.json contains mcpServers; bind a stripped settings file before using agy under no_path_access");
  if (settings->get("allowNonWorkspaceAccess").truthy())
    return core::sentinel("agy settings.json has allowNonWorkspaceAccess=true; bind a stripped settings file with non-workspace access disabled");
  return "";
}

}  // namespace deliberation::calls

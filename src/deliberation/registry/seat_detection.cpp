#include "deliberation/registry/seat_detection.h"

#include <optional>
#include <string>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::registry {

namespace files = platform::files;
namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

struct FoundTool {
  std::string command;
  std::string path;
};

// The seat's tool on PATH. The gemini seat is also served by Antigravity, installed as
// `antigravity` or as `agy`; either one is then known by the name "antigravity".
std::optional<FoundTool> find_tool(std::string command) {
  if (auto path = files::which(command)) return FoundTool{command, *path};
  if (command != "gemini") return std::nullopt;
  for (const char* alias : {"antigravity", "agy"})
    if (auto path = files::which(alias)) return FoundTool{"antigravity", *path};
  return std::nullopt;
}

bool gemini_family(const std::string& command) {
  return text::contains(command, "gemini") || text::contains(command, "antigravity") || command == "agy";
}

std::string key_from_environment(const Map& entry) {
  const Value& name = entry.get("env_key");
  return name.is_str() ? files::getenv_or(name.as_str(), "") : std::string();
}

}  // namespace

Value detect_seat(const Map& entry) {
  std::string key = key_from_environment(entry);
  Map seat = entry;
  if (!entry.get("prefer_cli").truthy()) {
    seat.set("api_key", key);
    seat.set("enabled", !key.empty());
    return Value(std::move(seat));
  }
  const Value& configured = entry.get("cli_command");
  if (auto tool = find_tool(configured.is_str() ? configured.as_str() : std::string("codex"))) {
    // A found tool wins over a set key, and the key is not kept: the seat runs the tool.
    seat.set("format", gemini_family(tool->command) ? "gemini_cli" : "codex_cli");
    seat.set("enabled", true);
    seat.set("cli_path", tool->path);
    seat.set("codex_path", tool->path);
    seat.set("backend", "cli");
  } else if (!key.empty()) {
    seat.set("api_key", key);
    seat.set("enabled", true);
    seat.set("backend", "api");
  } else {
    seat.set("enabled", false);
  }
  return Value(std::move(seat));
}

}  // namespace deliberation::registry

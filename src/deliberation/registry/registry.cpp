#include "deliberation/registry/registry.h"

#include "deliberation/core/fail_soft.h"

#include <optional>

#include "deliberation/core/module_state.h"
#include "deliberation/registry/builtin_seats.h"
#include "deliberation/registry/hosted_models.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/registry/late_bound.h"
#include "deliberation/registry/seat_detection.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"

namespace deliberation::registry {

namespace files = platform::files;
using platform::Map;
using platform::Value;

namespace {

// The models file as stored, or nullopt when it is absent, unreadable, not JSON, or not a
// JSON object: every caller reads the panel as a map of seats, so a file of another shape
// counts as no models file rather than breaking each report that reads it.
std::optional<Value> models_file() {
  std::string path = models_config_path();
  if (!files::path_exists(path)) return std::nullopt;
  Value parsed = core::or_fallback([&] { return platform::json::loads(files::read_text(path)); }, Value());
  if (parsed.is_map()) return parsed;
  return std::nullopt;
}

bool any_enabled(const Map& seats) {
  for (const auto& entry : seats)
    if (entry.second.get("enabled").truthy()) return true;
  return false;
}

}  // namespace

std::string models_config_path() {
  return core::late_path("MODELS_CONFIG", core::module_state().paths.models_config);
}

Value get_models_config(bool allow_hosted_fallback) {
  if (std::optional<Value> stored = models_file()) return std::move(*stored);

  Map detected;
  for (const auto& [seat_id, entry] : default_models()) detected.set(seat_id, detect_seat(entry.as_map()));
  if (any_enabled(detected) || !allow_hosted_fallback) return Value(std::move(detected));

  Value hosted = module_load_hosted_models();
  if (entry_count(hosted) >= 2) {
    platform::host().info("No user API keys or CLI tools found; using hosted models");
    return hosted;
  }
  return Value(std::move(detected));
}

Value module_get_models_config() {
  if (std::optional<Value> replaced = core::call_if_replaced("get_models_config")) return std::move(*replaced);
  return get_models_config();
}

}  // namespace deliberation::registry

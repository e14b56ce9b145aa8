#include "deliberation/registry/reports.h"

#include <string>

#include "deliberation/registry/hosted_models.h"
#include "deliberation/registry/late_bound.h"
#include "deliberation/registry/registry.h"

namespace deliberation::registry {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

const Map& seats_of(const Value& registry) {
  static const Map none;
  return registry.is_map() ? registry.as_map() : none;
}

// The seat's value under key as stored, or `fallback` when absent (or the seat is no map).
Value field(const Value& seat, std::string_view key, const Value& fallback) {
  return seat.is_map() ? seat.as_map().get(key, fallback) : fallback;
}

// A stored text, or `fallback` when the key is absent or holds no text.
std::string text_field(const Value& seat, std::string_view key, const char* fallback) {
  const Value& v = seat.get(key);
  return v.is_str() ? v.as_str() : std::string(fallback);
}

Value seat_details(const std::string& seat_id, const Value& seat) {
  Value backend = field(seat, "backend", Value("api"));
  if (seat.get("format") == Value("codex_cli")) backend = Value("cli");
  return Value(Map{{"name", field(seat, "name", Value(seat_id))},
                   {"backend", std::move(backend)},
                   {"model", field(seat, "model", Value(""))}});
}

Value setup_hint(const Value& seat) {
  return Value("Set " + text_field(seat, "env_key", "key") + " or install " + text_field(seat, "cli_command", "") +
               " CLI");
}

}  // namespace

Value configure_models() {
  Value registry = module_get_models_config();
  Array configured;
  Map details;
  Map missing;
  for (const auto& [seat_id, seat] : seats_of(registry)) {
    if (seat.get("enabled").truthy()) {
      configured.emplace_back(seat_id);
      details.set(seat_id, seat_details(seat_id, seat));
    } else {
      missing.set(seat_id, setup_hint(seat));
    }
  }
  return Value(Map{{"configured_models", Value::list(std::move(configured))},
                   {"model_details", std::move(details)},
                   {"missing_models", std::move(missing)},
                   {"config_path", models_config_path()},
                   {"note", CONFIGURE_MODELS_NOTE}});
}

Value get_deliberation_status() {
  Value registry = module_get_models_config();
  Array own;
  for (const auto& [seat_id, seat] : seats_of(registry))
    if (seat.get("enabled").truthy() && !seat.get("hosted").truthy()) own.emplace_back(seat_id);
  // Read every time, also when the own keys already decide the mode.
  bool hosted_ready = entry_count(module_load_hosted_models()) >= 2;

  if (own.size() >= 2)
    return Value(Map{{"mode", "byok"}, {"note", STATUS_BYOK_NOTE}, {"byok_models", Value::list(std::move(own))}});
  if (hosted_ready) return Value(Map{{"mode", "hosted"}});
  return Value(Map{{"mode", "none"}, {"note", STATUS_NONE_NOTE}});
}

}  // namespace deliberation::registry

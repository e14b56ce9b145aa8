#include "deliberation/registry/reports.h"

#include <string>

#include "deliberation/registry/hosted_models.h"
#include "deliberation/registry/late_bound.h"
#include "deliberation/registry/registry.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::registry {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// The registry's seats as `registry.items()` gives them: a dict as it stands, another
// mapping object of the host through its own items(); anything else fails as that
// attribute access would.
class Seats {
 public:
  explicit Seats(const Value& registry) {
    if (registry.is_map()) {
      seats_ = &registry.as_map();
      return;
    }
    if (registry.kind() != Value::Kind::Host) platform::throw_no_attribute(registry, "items");
    platform::Host& h = platform::host();
    Value pairs = h.call(h.get_attr(h.import_module("builtins"), "list"), {h.call_method(registry, "items", {})});
    for (const Value& pair : pairs.as_array()) {
      const Array& kv = pair.as_array();
      owned_.set(platform::text::str_of(kv.at(0)), kv.at(1));
    }
    seats_ = &owned_;
  }
  Map::const_iterator begin() const { return seats_->begin(); }
  Map::const_iterator end() const { return seats_->end(); }

 private:
  Map owned_;
  const Map* seats_ = nullptr;
};

// seat.get(key, fallback): a seat that is no dict answers through its own get(), and one
// without a get() fails as that attribute access would.
Value field(const Value& seat, std::string_view key, const Value& fallback) {
  if (seat.is_map()) return seat.as_map().get(key, fallback);
  if (seat.kind() != Value::Kind::Host) platform::throw_no_attribute(seat, "get");
  return platform::host().call_method(seat, "get", {Value(key), fallback});
}

bool field_truthy(const Value& seat, std::string_view key) { return field(seat, key, Value()).truthy(); }

// A stored text, or `fallback` when the key is absent or holds no text.
std::string text_field(const Value& seat, std::string_view key, const char* fallback) {
  const Value v = field(seat, key, Value());
  return v.is_str() ? v.as_str() : std::string(fallback);
}

Value seat_details(const std::string& seat_id, const Value& seat) {
  Value backend = field(seat, "backend", Value("api"));
  if (field(seat, "format", Value()) == Value("codex_cli")) backend = Value("cli");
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
  for (const auto& [seat_id, seat] : Seats(registry)) {
    if (field_truthy(seat, "enabled")) {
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
  for (const auto& [seat_id, seat] : Seats(registry))
    if (field_truthy(seat, "enabled") && !field_truthy(seat, "hosted")) own.emplace_back(seat_id);
  // Read every time, also when the own keys already decide the mode.
  bool hosted_ready = entry_count(module_load_hosted_models()) >= 2;

  if (own.size() >= 2)
    return Value(Map{{"mode", "byok"}, {"note", STATUS_BYOK_NOTE}, {"byok_models", Value::list(std::move(own))}});
  if (hosted_ready) return Value(Map{{"mode", "hosted"}});
  return Value(Map{{"mode", "none"}, {"note", STATUS_NONE_NOTE}});
}

}  // namespace deliberation::registry

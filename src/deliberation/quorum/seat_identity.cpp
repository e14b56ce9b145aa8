#include "deliberation/quorum/seat_identity.h"

#include <set>

#include "deliberation/quorum/config_text.h"
#include "platform/digest/sha256.h"
#include "platform/files/files.h"

namespace deliberation::quorum {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

constexpr size_t FINGERPRINT_BYTES = 6;

bool free_seat(const Map& cfg) {
  return folded_entry(cfg, "backend") == "cli" || folded_entry(cfg, "auth_mode") == "chat_login";
}

// The first entry that tests true, as text.
std::string first_true_text(std::initializer_list<const Value*> candidates) {
  for (const Value* v : candidates)
    if (v->truthy()) return core::message_text(*v);
  return {};
}

}  // namespace

std::string key_fingerprint(std::string_view key) {
  return platform::digest::sha256_hex(key).substr(0, 2 * FINGERPRINT_BYTES);
}

bool is_free_cli_backend(const Value& config) { return free_seat(config_map(config)); }

std::string auth_path_key(const Value& model_id, const Value& config) {
  const Map& cfg = config_map(config);
  if (free_seat(cfg)) {
    // Two seats that run the same executable share one login.
    const std::string command(text::strip_view(first_true_text({&cfg.get("cli_path"), &cfg.get("command"), &model_id})));
    const std::string name = platform::files::basename(command);
    return "cli:" + (name.empty() ? command : name);
  }
  const std::string url = folded_entry(cfg, "api_url");
  const std::string key = config_text(cfg, "api_key");
  return "api:" + url + ":" + (key.empty() ? std::string("nokey") : key_fingerprint(key));
}

size_t distinct_auth_paths(const Value& model_ids, const Value& configs) {
  const Map& all = config_map(configs);
  std::set<std::string> paths;
  for (const Value& id : seat_ids(model_ids)) paths.insert(auth_path_key(id, seat_config(all, id)));
  return paths.size();
}

Value fallback_tier(const Value& config) {
  const Map& cfg = config_map(config);
  const Value& tier = cfg.get("fallback_tier");
  // An explicit tier in the models file always wins; a bool is no tier.
  if (tier.is_small_int() && tier.as_int() >= 0) return tier;
  if (tier.kind() == Value::Kind::BigInt && tier.big_int_digits().front() != '-') return tier;
  return Value(free_seat(cfg) ? 0 : 1);
}

}  // namespace deliberation::quorum

/*
 * Turns the gemini and codex providers of the hosted keys file into seat entries that are already
 * enabled. load_hosted_models parses the file and entries_from picks a builder for each provider;
 * a builder returns nullopt when the provider brings no credentials, and the seat is then left
 * out. Wrong shapes are thrown as errors and end in load_hosted_models as a warning and an empty
 * map.
 */
#include "deliberation/registry/hosted_models.h"

#include <string_view>

#include "deliberation/core/module_state.h"
#include "deliberation/registry/builtin_seats.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/registry/late_bound.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::registry {

namespace files = platform::files;
namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// Tests truthiness rather than presence, so an empty or null model also takes the fallback.
Value model_or(const Map& provider, const char* fallback) {
  Value model = provider.get_or("model", Value(""));
  return model.truthy() ? model : Value(fallback);
}

std::optional<Value> gemini_entry(const Map& provider) {
  Value key = provider.get_or("api_key", Value(""));
  Value model = model_or(provider, HOSTED_DEFAULT_GEMINI_MODEL);
  // An API key wins over the vertex_ai flag when a provider has both.
  if (key.truthy()) {
    std::string url = std::string(GEMINI_API_MODELS_URL) + text::str_of(model) + ":generateContent";
    return Value(Map{{"name", "Gemini (hosted)"},
                     {"api_url", url},
                     {"model", model},
                     {"api_key", key},
                     {"enabled", true},
                     {"backend", "api"},
                     {"format", "google"},
                     {"hosted", true}});
  }
  // This entry carries no api_key, and its URL still holds the {project} placeholder.
  if (provider.get("vertex_ai").truthy())
    return Value(Map{{"name", "Gemini (hosted)"},
                     {"api_url", VERTEX_GEMINI_URL_TEMPLATE},
                     {"model", model},
                     {"enabled", true},
                     {"backend", "api"},
                     {"format", "vertex_ai"},
                     {"hosted", true}});
  return std::nullopt;
}

std::optional<Value> codex_entry(const Map& provider) {
  Value key = provider.get_or("api_key", Value(""));
  if (!key.truthy()) return std::nullopt;
  return Value(Map{{"name", "Codex (hosted)"},
                   {"api_url", OPENAI_CHAT_COMPLETIONS_URL},
                   {"model", model_or(provider, HOSTED_DEFAULT_CODEX_MODEL)},
                   {"api_key", key},
                   {"enabled", true},
                   {"backend", "api"},
                   {"hosted", true}});
}

Map entries_from(const Value& data) {
  if (!data.is_map()) platform::throw_no_attribute(data, "items");
  Map result;
  for (const auto& [name, provider] : data.as_map()) {
    // Checked before the provider's shape, so a malformed entry under another name is skipped and
    // does not spoil the rest.
    if (name != "gemini" && name != "codex") {
      platform::host().info("Skipping non-allowlisted hosted provider: %s", {Value(name)});
      continue;
    }
    // The throw discards entries already built: a good gemini followed by a codex that is plain
    // text yields no hosted seats at all.
    if (!provider.is_map()) platform::throw_no_attribute(provider, "get");
    bool gemini = name == "gemini";
    std::optional<Value> entry = gemini ? gemini_entry(provider.as_map()) : codex_entry(provider.as_map());
    // The codex provider is filed under "openai", the id the built-in table uses for that seat.
    if (entry) result.set(gemini ? "gemini" : "openai", std::move(*entry));
  }
  return result;
}

void warn_failed(const char* what) {
  platform::host().warning("Failed to load hosted models: %s", {Value(std::string_view(what))});
}

}  // namespace

std::string hosted_models_config_path() {
  return core::late_path("HOSTED_MODELS_CONFIG", core::module_state().paths.hosted_models_config);
}

Map load_hosted_models() {
  std::string path = hosted_models_config_path();
  if (!files::path_exists(path)) return {};
  try {
    return entries_from(platform::json::loads(files::read_text(path)));
  } catch (const platform::Error& e) {
    // Fatal errors must get past the fail-soft handling below.
    if (e.is_fatal()) throw;
    warn_failed(e.what());
  } catch (const std::exception& e) {
    warn_failed(e.what());
  }
  return {};
}

Value module_load_hosted_models() {
  // A replacement's result is passed on unchecked and need not be a map, which is why callers size
  // it with entry_count.
  if (std::optional<Value> replaced = core::call_if_replaced("_load_hosted_models")) return std::move(*replaced);
  return Value(load_hosted_models());
}

}  // namespace deliberation::registry

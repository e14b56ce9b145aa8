#include "deliberation/quorum/vendor.h"

#include <array>
#include <optional>
#include <string_view>

#include "deliberation/quorum/config_text.h"

namespace deliberation::quorum {

namespace text = platform::text;
using platform::Value;

namespace {

bool starts_with_any(std::string_view t, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (t.starts_with(p)) return true;
  return false;
}

// The name rules, in order, on one text; an empty text matches nothing.
std::optional<std::string> vendor_of_name(std::string_view t) {
  if (t.empty()) return std::nullopt;
  if (starts_with_any(t, {"muse", "meta"}) || text::contains(t, "muse-spark")) return "meta";
  if (t.starts_with("copilot")) return "openai";
  if (t.starts_with("deepseek")) return "deepseek";
  if (starts_with_any(t, {"claude", "fable"}) || text::contains(t, "claude")) return "anthropic";
  if (starts_with_any(t, {"codex", "gpt"}) || text::contains(t, "codex")) return "openai";
  if (t.starts_with("grok") || text::contains(t, "grok")) return "xai";
  if (starts_with_any(t, {"gemini", "antigravity", "vertex"}) || text::contains(t, "gemini")) return "google";
  return std::nullopt;
}

std::optional<std::string> vendor_of_format(std::string_view f) {
  if (f == "anthropic") return "anthropic";
  if (f == "codex_cli" || f == "openai") return "openai";
  if (f == "gemini_cli" || f == "vertex_ai" || f == "gemini") return "google";
  if (f == "xai" || f == "grok") return "xai";
  return std::nullopt;
}

std::string seat_id_text(const Value& model_id) {
  if (!model_id.truthy()) return {};
  if (!model_id.is_str()) platform::throw_no_attribute(model_id, "strip");
  return model_id.as_str();
}

}  // namespace

std::string vendor_for_model(const Value& model_id, const Value& model_config) {
  const platform::Map& cfg = config_map(model_config);
  const std::string id = folded(seat_id_text(model_id));
  const std::array<std::string, 3> names = {id, folded_entry(cfg, "model"), folded_entry(cfg, "name")};
  for (const std::string& n : names)
    if (auto v = vendor_of_name(n)) return *v;
  if (auto v = vendor_of_format(folded_entry(cfg, "format"))) return *v;
  return id.empty() ? "unknown" : id;
}

}  // namespace deliberation::quorum

/*
 * Derives the text key that stands for the account behind a seat. A configured quota group decides
 * alone; failing that, a command-line or chat-login seat is keyed by its tool, and any other seat
 * by its endpoint and credential. The prefixes "group:", "cli:" and "api:" keep the three kinds
 * from colliding. Configuration values are read through text_of, so a missing value or one that
 * cannot be turned into text counts as empty and the next choice applies.
 */
#include "deliberation/availability/route_key.h"

#include "deliberation/availability/late_bound.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/quorum/seat_identity.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::availability {

namespace text = platform::text;
using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* kQuotaGroupsModule = "ai.quota_groups";

// The text of a configuration value: "" for one that tests false (or whose text form
// fails), else str(value).
std::string text_of(const Value& v) {
  return core::or_fallback([&] { return core::message_text(v); }, std::string());
}

// Trimming and lower-casing keep spelling differences from splitting one account into two keys: "
// CLI " becomes "cli".
std::string folded(std::string_view s) { return text::lower(text::strip_view(s)); }

// `from ai.quota_groups import name`.
Value import_from_quota_groups(const Value& module, const char* name) {
  platform::Host& h = platform::host();
  // Checked first so that a missing name raises ImportError, as Python's from-import does, rather
  // than an attribute error.
  if (!h.has_attr(module, name))
    throw Error(ErrorKind::ImportError,
                std::string("cannot import name '") + name + "' from '" + kQuotaGroupsModule + "'");
  return h.get_attr(module, name);
}

std::string google_cli_route(const Value& model_id, const Map& cfg) {
  platform::Host& h = platform::host();
  const Value module = h.import_module(kQuotaGroupsModule);
  const Value lookup = import_from_quota_groups(module, "antigravity_quota_group");
  const Value gemini = import_from_quota_groups(module, "GROUP_GEMINI");
  const Value claude_gpt = import_from_quota_groups(module, "GROUP_CLAUDE_GPT");
  const Value group = h.call(lookup, {model_id, Value(cfg)});
  // Just these two groups refine the key; any other answer, null included, shares the plain key.
  if (group == gemini || group == claude_gpt) return "cli:google-cli:" + text::str_of(group);
  return "cli:google-cli";
}

std::string seat_id_or_unknown(const Value& model_id) {
  std::string id = text_of(model_id);
  if (id.empty()) id = "unknown";
  return folded(id);
}

std::string command_line_route(const Value& model_id, const Map& cfg) {
  std::string target;
  // The first field that is not blank wins, so this order is part of the key's meaning.
  for (const char* field : {"cli_path", "codex_path", "cli_command", "command"}) {
    target = text::strip(text_of(cfg.get(field)));
    if (!target.empty()) break;
  }
  if (target.empty()) target = text::strip(text_of(model_id));
  // Only the last path component names the tool: "/usr/local/bin/Codex" gives "codex". A target
  // ending in "/" has no last component, so the whole target is used instead.
  const size_t slash = target.rfind('/');
  std::string tool = folded(slash == std::string::npos ? target : target.substr(slash + 1));
  if (tool.empty()) tool = folded(target);

  // The first match wins, so a name holding both "gemini" and "claude" takes the Google route.
  // "agy" must match in full, while the other names match anywhere in the tool name. This branch
  // calls into the host, and its errors reach the caller.
  if (text::contains(tool, "antigravity") || tool == "agy" || text::contains(tool, "gemini")) return google_cli_route(model_id, cfg);
  if (text::contains(tool, "claude")) return "cli:claude-cli";
  if (text::contains(tool, "codex")) return "cli:codex-cli";
  if (text::contains(tool, "cursor")) return "cli:cursor-cli";
  if (tool.empty()) return "cli:" + seat_id_or_unknown(model_id);
  return "cli:" + tool;
}

std::string env_value(const std::string& name) {
  // An environment variable name can hold neither character, so such a name reads as unset without
  // a lookup.
  if (name.find('\0') != std::string::npos || name.find('=') != std::string::npos) return {};
  return core::or_fallback([&] { return platform::files::getenv(name).value_or(""); }, std::string());
}

std::string api_route(const Value& model_id, const Map& cfg) {
  const std::string url = folded(text_of(cfg.get("api_url")));
  const std::string env_name = text::strip(text_of(cfg.get("env_key")));
  std::string key = text_of(cfg.get("api_key"));
  if (key.empty() && !env_name.empty()) key = env_value(env_name);

  // With a key, its digest; with only a variable name whose value is unset or empty, that name, so
  // env_key "MY_KEY" gives "nokey:my_key"; with neither, "nokey:noenv".
  std::string credential;
  if (!key.empty())
    credential = key_digest_prefix(key);
  else if (!env_name.empty())
    credential = "nokey:" + text::lower(env_name);
  else
    credential = "nokey:noenv";

  std::string endpoint = url;
  if (endpoint.empty()) {
    try {
      endpoint = folded(late::vendor_for_model(model_id, Value(cfg)));
    } catch (const Error& e) {
      // Fatal host errors must pass; after any other failure the seat id stands in for the vendor.
      if (e.is_fatal()) throw;
      endpoint = seat_id_or_unknown(model_id);
      if (endpoint.empty()) endpoint = "unknown";
    }
  }
  return "api:" + endpoint + ":" + credential;
}

}  // namespace

std::string key_digest_prefix(std::string_view key) { return quorum::key_fingerprint(key); }

std::string account_route_key(const Value& model_id, const Value& config) {
  // Stands in for a configuration that is not a map, so each lookup below finds nothing. It is
  // static because cfg is a reference to it.
  static const Map empty;
  const Map& cfg = config.is_map() ? config.as_map() : empty;

  const std::string group = text::strip(text_of(cfg.get("quota_group")));
  if (!group.empty()) return "group:" + text::lower(group);

  if (folded(text_of(cfg.get("backend"))) == "cli" || folded(text_of(cfg.get("auth_mode"))) == "chat_login")
    return command_line_route(model_id, cfg);
  return api_route(model_id, cfg);
}

Value google_cli_quota_group(const Value& model_id, const Value& config) {
  platform::Host& h = platform::host();
  const Value module = h.import_module(kQuotaGroupsModule);
  return h.call(import_from_quota_groups(module, "antigravity_quota_group"), {model_id, config});
}

}  // namespace deliberation::availability

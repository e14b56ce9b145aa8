/*
 * Reads environment variables to name the launcher and to decide whether a run is autonomous or
 * has premium approval. The name comes from a naming variable first, then from the marker table,
 * else it is "unknown". The two yes-or-no checks take their variable names from late:: and pass
 * them through late::env_truthy, whatever name was found.
 */
#include "deliberation/policy/launcher.h"

#include "deliberation/policy/late_bound.h"
#include "platform/files/files.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Value;
namespace text = platform::text;

namespace {

constexpr const char* kNameVariables[] = {"KESTROW_LAUNCHER", "AI_AGENT", "KESTROW_AGENT_TYPE"};

struct AgentMarker {
  const char* first;
  const char* second;
  const char* launcher;
};
constexpr AgentMarker kAgentMarkers[] = {
    {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "claude-code"},
    {"CODEX_GOVERNANCE_HOOK", "CODEX_SANDBOX", "codex-cli"},
    {"GEMINI_GOVERNANCE_HOOK", "GEMINI_CLI", "gemini-cli"},
    {"CURSOR_TRACE_ID", "CURSOR_SESSION_ID", "cursor"},
};

bool set_non_empty(const char* name) {
  auto v = platform::files::getenv(name);
  return v && !v->empty();
}

}  // namespace

std::string detect_launcher() {
  for (const char* name : kNameVariables) {
    std::string value = text::strip(platform::files::getenv_or(name, ""));
    if (!value.empty()) return value;
  }
  // Rows are tried from the top, so when variables of two rows are set the upper row names the
  // launcher. Values are not stripped here: a single space counts as set.
  for (const AgentMarker& m : kAgentMarkers)
    if (set_non_empty(m.first) || set_non_empty(m.second)) return m.launcher;
  return "unknown";
}

bool env_truthy(const Value& name) {
  const std::string key = text::str_of(name);
  // An unset variable reads as empty text, and " TRUE " is looked up as "true".
  const std::string value = text::lower(text::strip(platform::files::getenv_or(key, "")));
  return text::py_in(Value(value), late::truthy_texts());
}

bool is_autonomous_launcher() {
  for (const Value& marker : text::py_iter(late::autonomy_env_markers()))
    if (late::env_truthy(marker)) return true;
  return false;
}

bool premium_autonomous_approved() { return late::env_truthy(late::premium_approval_env()); }

}  // namespace deliberation::policy

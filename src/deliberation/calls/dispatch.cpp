/*
 * Carries out one attempt on one model by filling an Attempt from the raw arguments and handing it
 * to a backend. call_model_single expands the endpoint, validates any limits, settles model, flags
 * and format, and then dispatch picks a command-line seat or the API branch. The format is settled
 * last because it depends on direct_api. On the way back, error sentinels have configured keys
 * removed.
 */
#include "deliberation/calls/dispatch.h"

#include "deliberation/calls/api_branch.h"
#include "deliberation/calls/codex_seat.h"
#include "deliberation/calls/draft_seats.h"
#include "deliberation/calls/gemini_cli.h"
#include "deliberation/calls/key_redaction.h"
#include "deliberation/calls/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

bool format_is(const Value& format, std::string_view name) { return format.is_str() && format.as_str() == name; }

// Falsy values such as null or 0 become "", other non-strings their text form, so 5 becomes "5".
std::string text_or_empty(const Value& v) { return v.is_str() ? v.as_str() : (v.truthy() ? text::str_of(v) : ""); }

// A boolean passes as its integer value, true as 1; floats and integers too big for the small kind
// throw a TypeError.
int64_t token_limit(const Value& max_tokens) {
  if (max_tokens.is_small_int() || max_tokens.is_bool()) return max_tokens.as_int();
  platform::throw_type_error(std::string("max_tokens must be an integer, not ") + max_tokens.type_name());
}

Value api_branch(const Attempt& a) {
  ApiCall call;
  call.model_id = text::str_of(a.model_id);
  call.config = a.config;
  call.prompt = text_or_empty(a.prompt);
  call.system_prompt = text_or_empty(a.system_prompt);
  call.direct_api = a.direct_api;
  call.max_tokens = token_limit(a.max_tokens);
  call.effective_model = text_or_empty(a.effective_model);
  call.fmt = text_or_empty(a.format);
  call.allow_mcp = a.allow_mcp;
  call.api_limits = a.api_limits;
  return Value(call_api_branch(call));
}

// The reply of the backend that the format and direct_api choose.
Value dispatch(const Attempt& a) {
  // Under direct_api no command-line seat is tried, whatever the format. Formats not named here
  // also fall through to the API branch.
  if (!a.direct_api) {
    if (format_is(a.format, "codex_cli")) return call_codex_seat(a);
    if (format_is(a.format, "muse_cli") || format_is(a.format, "copilot_cli")) return call_draft_seat(a);
    if (format_is(a.format, "gemini_cli")) return Value(call_gemini_family(a));
  }
  return api_branch(a);
}

}  // namespace

// "muse_cli" and "copilot_cli" have no API counterpart here, so under direct_api they reach the
// API branch under their own names.
Value api_format(const Value& format, bool direct_api) {
  if (direct_api && format_is(format, "gemini_cli")) return Value("google");
  if (direct_api && format_is(format, "codex_cli")) return Value("openai");
  return format;
}

Value with_expanded_api_url(const Value& config) {
  const Value& url = config_map(config).get("api_url");
  if (!url.truthy() || !url.is_str()) return config;
  std::string expanded = platform::files::expandvars(url.as_str());
  // Nothing was expanded, so the caller's map serves as it is and no copy is needed.
  if (expanded == url.as_str()) return config;
  Value copy = config;
  copy.as_map().set("api_url", Value(std::move(expanded)));
  return copy;
}

Value call_model_single(const SingleCallArgs& in) {
  // Comes before any other work, so a skipped call neither validates limits nor touches a backend.
  if (std::string skip = pytest_guard_skip(in.model_id); !skip.empty()) return Value(skip);

  Attempt a;
  a.model_id = in.model_id;
  a.config = with_expanded_api_url(in.config);
  if (!in.api_limits.is_null()) {
    try {
      // The raw arguments are passed, not the booleans derived below: the contract accepts only
      // real booleans, and a truthy 1 would look valid after conversion.
      a.api_limits = late::validate_api_limits(a.config, in.api_limits, in.direct_api, in.allow_mcp, in.max_tokens);
    } catch (const platform::Error& e) {
      if (e.kind() != platform::ErrorKind::ValueError) throw;
      return Value(core::sentinel(INVALID_LIMITS));
    }
  }
  const Map& c = config_map(a.config);
  a.prompt = in.prompt;
  a.system_prompt = in.system_prompt;
  // An empty or null override falls back to the seat's own model, and to "" when the config has
  // none.
  a.effective_model = in.model_override.truthy() ? in.model_override : c.get_or("model", Value(""));
  a.no_path_access = c.get("no_path_access").truthy();
  // No-path access wins: allow_mcp stays false under it even if the caller asked for true.
  a.allow_mcp = !a.no_path_access && in.allow_mcp.truthy();
  a.direct_api = in.direct_api.truthy();
  a.max_tokens = in.max_tokens;
  a.format = api_format(c.get_or("format", Value("openai")), a.direct_api);

  Value reply = dispatch(a);
  // Only error sentinels are redacted; an ordinary reply is returned unchanged, even if it happens
  // to contain such text.
  if (reply.is_str() && core::is_error_sentinel(reply.as_str()))
    reply = Value(without_configured_keys(std::move(reply.as_str()), a.config));
  return reply;
}

}  // namespace deliberation::calls

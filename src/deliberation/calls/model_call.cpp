/*
 * Carries one seat call from its arguments to a reply, trying the configured models in turn.
 * call_model scrubs the prompts if the seat has no path access, adds the panelist preamble, and
 * hands a limited call to the bounded mode. Otherwise it checks the account route's hold, leaves
 * out held models and calls the rest until one gives a reply that is not an unavailability error.
 * Each outcome updates the shared holds on model and route, which later calls read before they
 * contact a provider.
 */
#include "deliberation/calls/model_call.h"

#include <utility>

#include "deliberation/availability/late_bound.h"
#include "deliberation/calls/late_bound.h"
#include "deliberation/calls/preambles.h"
#include "deliberation/cli_seats/request_scrub.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/core/sentinel.h"
#include "platform/host/host.h"
#include "platform/process/cancellation.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// An absent or empty system prompt counts as "" in front of which the preamble goes.
Value with_preamble(const std::string& preamble, const Value& system_prompt) {
  // Without a preamble the system prompt passes through untouched, even when it is null or not a
  // string; the type is checked only when the two must be joined.
  if (preamble.empty()) return system_prompt;
  if (!system_prompt.truthy()) return Value(preamble);
  if (!system_prompt.is_str())
    platform::throw_type_error(std::string("can only concatenate str (not \"") + system_prompt.type_name() +
                               "\") to str");
  return Value(preamble + system_prompt.as_str());
}

std::string route_key_of(const Value& model_id, const Value& config) {
  // A configuration that is not a map is treated as an empty one, and the fallback key is "",
  // which call_model reads as no route to check or mark.
  const Value route_config = config.is_map() ? config : Value(Map{});
  return core::or_fallback([&] { return availability::late::account_route_key(model_id, route_config); },
                           std::string());
}

std::string route_hold_sentinel(const Value& model_id, const std::string& route_key) {
  const Value until = availability::late::get_account_route_unavailable_until(route_key);
  return core::sentinel(text::str_of(model_id) + " cached unavailable: account route " + route_key +
                        " quota-exhausted until " + text::str_of(until) + "; skipped without provider call");
}

void record_fallback(const Value& model_id, const Value& served, const Value& primary) {
  late::log_retry_attempt(Value(Map{
      {"cli_command", model_id},
      {"event", Value(FALLBACK_EVENT)},
      {"served_model", served},
      {"primary_model", primary},
      {"state", Value("ok")},
      {"reason", Value("primary unavailable")},
  }));
}

}  // namespace

std::string panelist_preamble(const Value& config, bool allow_mcp) {
  const Map& c = config_map(config);
  const bool no_path_access = c.get("no_path_access").truthy();
  // File access is decided first, so a file-capable seat gets a read-only preamble whatever
  // allow_mcp says. With no_path_access set, the same seat falls through to the no-tools test.
  if (late::file_capable_panelist(config) && !no_path_access)
    return std::string(late::is_codex_seat(config) ? CODEX_READ_ONLY_PANELIST_PREAMBLE : READ_ONLY_PANELIST_PREAMBLE);
  if (!allow_mcp && !c.get("_api_file_snapshot").truthy()) return std::string(NO_TOOLS_PANELIST_PREAMBLE);
  return "";
}

Array candidate_models(const Value& config) {
  const Map& c = config_map(config);
  const Value& listed = c.get("model_candidates");
  Array candidates;
  if (listed.truthy()) {
    if (listed.is_sequence() || listed.is_set()) {
      for (const Value& m : listed.as_array())
        if (m.truthy()) candidates.push_back(m);
    } else {
      candidates.push_back(listed);  // one name, not a list of its characters
    }
  } else {
    const Value model = c.get_or("model", Value(""));
    if (model.truthy()) candidates.push_back(model);
  }
  // Keeps the list from being empty, so call_model can take front(). A model_candidates list of
  // only empty names ends here with the single "model" value, or "" if there is none.
  if (candidates.empty()) candidates.push_back(c.get_or("model", Value("")));
  return candidates;
}

Value call_model(const ModelCallArgs& in) {
  if (std::string skip = pytest_guard_skip(in.model_id); !skip.empty()) return Value(skip);
  const Map& c = config_map(in.config);

  Value prompt = in.prompt;
  Value system_prompt = in.system_prompt;
  if (c.get("no_path_access").truthy()) {
    try {
      // Scrubbing comes before the preamble is added, so the scrubber sees only the caller's
      // texts. If it raises a ValueError the call ends with a sentinel instead of sending
      // unscrubbed prompts; other errors go on to the caller.
      std::tie(prompt, system_prompt) = late::provider_request_scrub(prompt, system_prompt);
    } catch (const platform::Error& e) {
      if (e.kind() != platform::ErrorKind::ValueError) throw;
      return Value(core::sentinel(cli_seats::SCRUBBER_UNAVAILABLE));
    }
  }
  if (in.panelist_mode.truthy())
    system_prompt = with_preamble(panelist_preamble(in.config, in.allow_mcp.truthy()), system_prompt);

  // A limited call leaves here, before the route and model holds are read, and tries no list of
  // candidates. It gets a copy of the arguments with the prompts prepared above.
  if (!in.api_limits.is_null()) {
    ModelCallArgs limited = in;
    limited.prompt = prompt;
    limited.system_prompt = system_prompt;
    return late::call_api_with_limits(limited);
  }

  const std::string route_key = route_key_of(in.model_id, in.config);
  if (!route_key.empty() && late::is_account_route_unavailable_cached(route_key))
    return Value(route_hold_sentinel(in.model_id, route_key));

  const Array candidates = candidate_models(in.config);
  Array live;
  for (const Value& m : candidates)
    if (!late::is_model_unavailable_cached(in.model_id, m)) live.push_back(m);
  // With candidates a and b and a held, only b is tried. With both held, both are tried again in
  // their configured order, so model holds alone do not leave a seat without a call.
  const Array& ordered = live.empty() ? candidates : live;

  SingleCallArgs single;
  single.model_id = in.model_id;
  single.config = in.config;
  single.prompt = prompt;
  single.system_prompt = system_prompt;
  single.direct_api = in.direct_api;
  single.max_tokens = in.max_tokens;
  single.allow_mcp = in.allow_mcp;
  Value last_error;
  // A call its caller gave up on tries no later candidate, and the reply of one cut short
  // that way says nothing about the seat: no hold is marked or lifted for it.
  const platform::process::Cancellation& scope = *platform::process::current_cancellation();
  for (const Value& candidate : ordered) {
    if (scope.cancelled()) break;
    single.model_override = candidate;
    Value reply = late::call_model_single(single);
    // Tested again after the call, before the reply is judged, because the caller may have given
    // up while it ran.
    if (scope.cancelled()) return reply;
    if (availability::late::is_local_cli_timeout(reply)) return reply;  // says nothing about quota

    if (late::is_unavailable_error(reply)) {
      auto [hold_seconds, reason] = late::unavailable_hold_seconds(reply);
      platform::host().info("availability hold %ss (%s) for %s:%s", {hold_seconds, reason, in.model_id, candidate});
      // Marked per candidate, so the next model in the list still gets its turn.
      late::mark_model_unavailable(in.model_id, candidate, hold_seconds);
      if (!route_key.empty()) {
        core::quietly([&] {
          // Only a quota-wall error holds the whole account route; other kinds of unavailability
          // hold just this model.
          if (availability::late::is_quota_wall_error(reply))
            late::mark_account_route_unavailable(route_key, hold_seconds);
        });
      }
      last_error = std::move(reply);
      continue;
    }

    // A reply that is not an unavailability error counts as the seat being reachable, even if it
    // is a failure text of another kind, and lifts the holds on model and route.
    late::mark_model_available(in.model_id, candidate);
    if (!route_key.empty()) core::quietly([&] { late::mark_account_route_available(route_key); });
    // Compares with the first configured model, not the first one tried: if a is held and b
    // answers at once, b is still recorded as a fallback.
    if (!(candidate == candidates.front())) record_fallback(in.model_id, candidate, candidates.front());
    return reply;
  }
  // Reached when no candidate served the call: the last unavailability reply, or null if the call
  // was cancelled before the first try.
  return last_error;
}

}  // namespace deliberation::calls

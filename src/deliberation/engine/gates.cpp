// Seat selection: the scope gate, the launcher, the premium budget and approval gate, the
// caller's allowlist and the policy's consensus floors, in that order.
#include <cmath>

#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/numbers.h"
#include "deliberation/engine/stages.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Returns the map by value, so callers may pass a temporary result of op() and keep the seats
// after it is gone.
Map as_seat_map(const Value& v, const char* what) {
  if (!v.is_map()) platform::throw_type_error(std::string(what) + " is not a seat map");
  return v.as_map();
}

Value seat_ids(const Map& seats) {
  Array ids;
  for (const auto& [id, _] : seats) ids.emplace_back(id);
  return Value::list(std::move(ids));
}

// A missing or empty section becomes an empty map, so the lookups that follow fall back to their
// defaults.
Value section(const Value& policy, std::string_view name) {
  const Value& s = get(policy, name);
  return s.truthy() ? s : Value(Map{});
}

// A policy count as a number: numbers as they are, other values the host's int() way (the
// lazy-fallback plan reads the same keys so), and the default where that fails.
double as_count(const Value& v, double fallback) {
  if (v.is_bool() || v.is_number()) return v.as_float();
  // A text such as "3" counts as 3.0, while one that int() cannot read gives the fallback.
  if (std::optional<long long> n = python_int(v)) return static_cast<double>(*n);
  return fallback;
}

// Tests the causes in the order the gates apply them, so the first match is the earliest one that
// removed the seat. The last reason is reached by elimination, not by asking the premium gate.
std::string unavailable_reason(const Run& run, const Map& pre_scope, const std::string& id) {
  if (!run.config.is_map() || !run.config.as_map().contains(id)) return "unknown seat id";
  if (!get(*run.config.as_map().find(id), "enabled").truthy()) return "disabled in models.json";
  if (const Value* seat = pre_scope.find(id)) {
    // The scope filter is run again on this seat alone; if it does not come back, the scope is
    // what removed it.
    const Value alone(Map{{id, *seat}});
    const Value kept = op("_filter_models_for_policy", {alone, Value(run.scope), run.policy});
    if (!kept.is_map() || !kept.as_map().contains(id)) return "out of scope (" + run.scope + ")";
  }
  return "gated (premium cost / approval)";
}

// Narrows the panel to the caller's list and puts it in the caller's order. With grok enabled, the
// list " grok ", "", "grok", "nope" keeps grok once and reports "nope" as unavailable. An empty
// list leaves the panel as it was.
void apply_allowlist(Run& run, const Map& pre_scope) {
  const Value& models = run.r.models;
  if (!models.truthy()) return;
  // Sets are accepted too. A single text is refused rather than read as a list of letters.
  if (!models.is_sequence() && !models.is_set()) platform::throw_type_error("models must be a list of seat ids");
  std::vector<std::string> wanted;
  for (const Value& m : models.as_array()) {
    std::string id = platform::text::strip(text_of(m));
    if (!id.empty()) wanted.push_back(std::move(id));
  }
  Map kept;
  for (const std::string& id : wanted) {
    if (const Value* seat = run.enabled_models.find(id)) {
      // A repeated id keeps its first place and is not an error.
      if (!kept.contains(id)) kept.set(id, *seat);
    } else {
      run.models_requested_unavailable.set(id, Value(unavailable_reason(run, pre_scope, id)));
    }
  }
  // Replaces the panel even when nothing was kept; the empty panel is then caught by the checks
  // that follow in select_seats.
  run.enabled_models = std::move(kept);
  if (!run.models_requested_unavailable.empty()) {
    platform::host().warning("Deliberation models allowlist: unavailable seats %s",
                             {Value(run.models_requested_unavailable)});
  }
}

// Applies two thresholds. The floor refuses the run, but just for strategic and social scopes; the
// preferred minimum leads to a warning in any scope. With a strategic minimum of 3 and a floor of
// 2, one seat is refused, two go on with the warning and three pass quietly.
StageResult consensus_floors(Run& run) {
  // Without a policy there are no floors, and tiebreaker_policy stays empty as select_seats left
  // it.
  if (!run.policy.truthy()) return std::nullopt;
  const Value consensus = section(run.policy, "consensus");
  const Value failure = section(run.policy, "failure_policy");
  const Value grok = section(run.policy, "grok");
  const Value allowed = get(grok, "allowed_scopes");
  Array scopes;
  if (allowed.truthy()) {
    if (!allowed.is_sequence() && !allowed.is_set()) platform::throw_type_error("grok.allowed_scopes is not a list");
    for (const Value& s : allowed.as_array()) {
      // Duplicates are removed here, so the set is built from distinct scopes.
      bool seen = false;
      for (const Value& have : scopes) seen = seen || have == s;
      if (!seen) scopes.push_back(s);
    }
  }
  run.tiebreaker_policy =
      Map{{"on_tie", get_or(failure, "on_tie", Value(""))}, {"allowed_scopes", Value::set(std::move(scopes))}};

  const bool strategic = run.scope == "strategic" || run.scope == "social";
  const Value min_required = get_or(consensus, strategic ? "strategic_min_models" : "operational_min_models", Value(2));
  const Value floor = get_or(failure, "min_successful_for_consensus", Value(2));
  const auto count = static_cast<long long>(run.enabled_models.size());
  // Compared as fractions, not cut to whole numbers: a floor of 2.5 refuses two seats.
  if (strategic && static_cast<double>(count) < as_count(floor, 2)) {
    return Value(Map{
        {"error", Value("Deliberation blocked: scope=" + run.scope + " requires at least " + text_of(min_required) +
                        " participating models (absolute floor " + text_of(floor) + "), only " +
                        std::to_string(count) + " available after policy filtering.")},
        {"scope", Value(run.scope)},
        {"required_models", min_required},
        {"available_models", seat_ids(run.enabled_models)},
        {"floor", floor},
        {"remediation", Value("Configure additional models in ~/.kestrow/models.json (Gemini CLI + Codex CLI are "
                              "chat-login and free). Or explicitly widen scope with 'scope=operational' if this is "
                              "not a strategic/social decision.")},
        {"policy_ref", Value("swarm-charter.md#consensus-thresholds")},
    });
  }
  // Strategic runs that met the floor can still land here; other scopes go on even with a single
  // seat.
  if (static_cast<double>(count) < as_count(min_required, 2)) {
    platform::host().warning(
        "Policy: scope=%s prefers %d models, only %d available; proceeding in degraded-quorum mode (floor=%d).",
        {Value(run.scope), min_required, Value(count), floor});
  }
  platform::host().info("Deliberation scope=%s models=%s", {Value(run.scope), seat_ids(run.enabled_models)});
  return std::nullopt;
}

// Lists the disabled seats with the setting each one asks for, so the caller can see what would
// enable them. A seat without an env_key reads "Set key".
Value no_seat_refusal(const Run& run) {
  Map missing;
  if (run.config.is_map()) {
    for (const auto& [id, seat] : run.config.as_map()) {
      if (get(seat, "enabled").truthy()) continue;
      missing.set(id, Value("Set " + text_of(get_or(seat, "env_key", Value("key")))));
    }
  }
  return Value(Map{{"error", Value("No AI models available for deliberation.")},
                   {"configured", seat_ids(run.enabled_models)},
                   {"missing", Value(std::move(missing))},
                   {"tip", Value("Set API key environment variables or create ~/.kestrow/models.json.")}});
}

}  // namespace

// Each gate works on what the one before it kept, and the floors count the seats left after all of
// them, the allowlist included.
StageResult select_seats(Run& run) {
  run.tiebreaker_policy.clear();
  // Kept from before the first gate: comparing it with the filtered panel shows the premium seats
  // lost to scope, and unavailable_reason needs it to explain a missing seat.
  const Map pre_scope = run.enabled_models;
  const Value scope(run.scope);
  run.enabled_models =
      as_seat_map(op("_filter_models_for_policy", {Value(run.enabled_models), scope, run.policy}), "scope gate");
  run.launcher = run.executor_review.is_null() ? text_of(op("_detect_launcher")) : "release-executor";
  run.premium_dropped = as_seat_map(
      op("_premium_models_dropped_out_of_scope", {Value(pre_scope), Value(run.enabled_models), scope}), "premium drops");
  // Must return a pair, the kept seats first and the dropped ones second; any other shape is an
  // error rather than an ungated panel.
  const Value gated = op("_apply_premium_cost_gate", {Value(run.enabled_models), scope, Value(run.launcher)});
  if (!gated.is_sequence() || gated.as_array().size() != 2)
    platform::throw_type_error("premium gate did not give kept and dropped seats");
  run.enabled_models = as_seat_map(gated.as_array()[0], "premium gate");
  // Merged with the scope drops, so premium_dropped covers both causes.
  for (const auto& [id, record] : as_seat_map(gated.as_array()[1], "premium gate drops"))
    run.premium_dropped.set(id, record);

  run.models_requested_unavailable.clear();
  apply_allowlist(run, pre_scope);
  // Checked before the empty-panel test, so an empty strategic panel under the default floor gets
  // the scope's own explanation instead of the general one.
  if (StageResult refused = consensus_floors(run)) return refused;
  if (run.enabled_models.empty()) return no_seat_refusal(run);
  return std::nullopt;
}

}  // namespace deliberation::engine

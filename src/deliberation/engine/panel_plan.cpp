// Before the panel is set up: the host's session engine may take the run over; seats the
// caller excluded leave when metered; metered seats wait behind the free command-line
// seats while those can carry the floor; the round limit, the cost estimate and the live
// project context are fixed.
#include <algorithm>
#include <cmath>

#include "deliberation/engine/cost_table.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/numbers.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/stages.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Handed to module_int as the default for QUORUM_MIN_RESPONDENTS.
constexpr long long kDefaultFloor = 3;
constexpr const char* kLiveHeading = "## Live Tool Results (gathered automatically)\n";

long long quorum_min_respondents() { return module_int("QUORUM_MIN_RESPONDENTS", kDefaultFloor); }

// Returning nullopt means the one-shot engine carries on; a result makes plan_panel stop at once.
// A hosted run never goes to the session engine, even when session mode was asked for.
StageResult hand_to_session_engine(Run& run) {
  if (!run.session_active) return std::nullopt;
  platform::Host& h = platform::host();
  if (run.is_hosted) {
    h.warning("session mode requested on a hosted run; using the one-shot engine");
    return std::nullopt;
  }
  const Value sessions = h.import_module("ai.deliberation_sessions");
  const Value settings = h.call_method(sessions, "session_settings", {run.policy, run.r.session_options});
  // The seats go over as they are before exclusion and deferral, and the live tool context goes as
  // a callable, because this runs before those steps of plan_panel.
  Map kwargs{{"question", run.r.question},
             {"context", run.r.context},
             {"context_files", op("_coerce_context_files", {run.r.context_files})},
             {"enabled_models", Value(run.enabled_models)},
             {"all_models", run.config},
             {"scope", Value(run.scope)},
             {"policy", run.policy},
             {"mode", run.r.mode},
             {"max_rounds", run.r.max_rounds},
             {"require_unanimous", run.r.require_unanimous},
             {"save_path", run.r.save_path},
             {"launcher", Value(run.launcher)},
             {"settings", settings},
             {"premium_dropped", Value(run.premium_dropped)},
             {"models_requested_unavailable", Value(run.models_requested_unavailable)},
             {"tool_context_fn", module_value("_gather_tool_context")}};
  // Without an exclusion list the argument is left out altogether rather than passed as null.
  if (!run.r.exclude_seats.is_null()) kwargs.set("exclude_seats", run.r.exclude_seats);
  return h.call_method(sessions, "run_session_deliberation", {}, kwargs);
}

// An excluded seat leaves the panel when its tier is above 0 or its backend is not a free
// command-line one. An excluded seat with tier 0 and a free backend stays, and record_flags later
// shows it as excluded but not skipped.
void skip_excluded(Run& run) {
  run.skipped_excluded.clear();
  if (run.r.exclude_seats.is_null()) return;
  Map kept;
  for (const auto& [id, seat] : run.enabled_models) {
    // The name test comes first, so the module operations run just for seats the caller listed. A
    // tier that is no integer counts as 0, which leaves the decision to the backend test.
    const bool skip = contains_id(run.r.exclude_seats, id) &&
                      (python_int(op("_fallback_tier", {seat})).value_or(0) > 0 ||
                       !op("_is_free_cli_backend", {seat}).truthy());
    (skip ? run.skipped_excluded : kept).set(id, seat);
  }
  run.enabled_models = std::move(kept);
}

// Reads the floor from the policy's consensus section. Security scope shares the operational key,
// since strategic alone has its own. A policy value of "4" gives 4, while a missing section, a
// missing key or a value int() refuses gives the module's quorum minimum.
long long lazy_floor(const Run& run) {
  try {
    Value consensus = run.policy.is_map() ? run.policy.as_map().get("consensus") : Value();
    if (!consensus.truthy()) consensus = Value(Map{});
    const Value v = get_or(consensus, run.scope == "strategic" ? "strategic_min_models" : "operational_min_models",
                           Value(quorum_min_respondents()));
    return python_int(v).value_or(quorum_min_respondents());
  } catch (const platform::Error& e) {
    // A malformed policy falls back to the default, but a fatal error must still end the run.
    if (e.is_fatal()) throw;
    return quorum_min_respondents();
  }
}

// Splits the seats into tier 0 (cli_ids) and higher tiers (api_ids), and sets the second group
// aside when the first can meet the floor alone. With a floor of 2, tiers 0, 0 and 2, and two
// distinct auth paths, the third seat is deferred; with one path nothing is deferred and all three
// start.
void plan_lazy_fallback(Run& run) {
  std::vector<std::string> fallback_only;
  for (const auto& id : run.model_ids) {
    if (get(*run.enabled_models.find(id), "fallback_only").truthy()) fallback_only.push_back(id);
  }
  const bool applies = run.scope == "operational" ||
                       ((run.scope == "strategic" || run.scope == "security") && !fallback_only.empty());
  // Leaving here keeps the default op_lazy_floor that plan_panel has already set.
  if (!applies) return;
  const long long floor = lazy_floor(run);
  run.op_lazy_floor = floor;
  Map tier_of;
  std::vector<std::string> cli_ids, api_ids;
  for (const auto& id : run.model_ids) {
    const Value& seat = *run.enabled_models.find(id);
    // In strategic and security scope a seat without the fallback_only mark is given tier 0
    // whatever _fallback_tier would say, so it is not deferred.
    const bool counted = run.scope == "operational" ||
                         std::find(fallback_only.begin(), fallback_only.end(), id) != fallback_only.end();
    const long long tier = counted ? python_int(op("_fallback_tier", {seat})).value_or(0) : 0;
    tier_of.set(id, Value(tier));
    (tier > 0 ? api_ids : cli_ids).push_back(id);
  }
  // The floor is compared with this count, not with the number of seats. An unreadable result
  // counts as 0.
  const long long cli_paths =
      python_int(op("_distinct_auth_paths", {ids_value(cli_ids), Value(run.enabled_models)})).value_or(0);
  platform::Host& h = platform::host();
  // Both groups must have members: with no tier 0 seat, deferring would empty the panel, even if
  // the floor were 0.
  if (!api_ids.empty() && !cli_ids.empty() && cli_paths >= floor) {
    Map deferred_tiers;
    for (const auto& id : api_ids) {
      // The seat is stored in the deferred map before it is erased, because find points into
      // enabled_models.
      run.deferred_api_models.set(id, *run.enabled_models.find(id));
      run.enabled_models.erase(id);
      deferred_tiers.set(id, tier_of.get(id));
    }
    std::vector<std::string> remaining;
    // Rebuilding model_ids keeps the rule that each id in it has an entry in enabled_models; later
    // code dereferences find without a check.
    for (const auto& id : run.model_ids) {
      if (run.enabled_models.contains(id)) remaining.push_back(id);
    }
    run.model_ids = remaining;
    h.info("Operational lazy-fallback: deferring metered vendor(s) %s (tiers %s); running %d free CLI/chat-login "
           "vendor(s) %s first across %d distinct auth path(s) (floor=%d).",
           {ids_value(api_ids), Value(deferred_tiers), Value(static_cast<long long>(remaining.size())),
            ids_value(remaining), Value(cli_paths), Value(floor)});
  } else if (!api_ids.empty()) {
    h.warning("Operational lazy-fallback: NOT deferring \u2014 tier 0 has %d distinct auth path(s) across %d "
              "configured seat(s), below floor %d. Calling metered vendor(s) %s from the start (fail-open).",
              {Value(cli_paths), Value(static_cast<long long>(cli_ids.size())), Value(floor), ids_value(api_ids)});
  }
}

long long tokens_per_call(const Value& style) {
  if (style == Value("debate")) return 2000;
  if (style == Value("dialogue")) return 800;
  return 1500;
}

// Calls are seats times rounds, and command-line seats count in calls and tokens though they cost
// 0. Three seats over three rounds in the default style give 9 calls and 13500 tokens. Deferred
// seats have already left model_ids and are not estimated.
void estimate_cost(Run& run) {
  const long long per_call = tokens_per_call(run.r.mode);
  run.est_total_calls = static_cast<long long>(run.model_ids.size()) * run.max_rounds;
  run.est_total_tokens = per_call * run.est_total_calls;
  run.cost_estimate.clear();
  run.total_est_cost = 0.0;
  for (const auto& id : run.model_ids) {
    const Value& seat = *run.enabled_models.find(id);
    if (get_or(seat, "backend", Value("api")) == Value("cli")) {
      run.cost_estimate.set(id, Value(Map{{"backend", Value("cli")},
                                          {"cost", Value(0.0)},
                                          {"note", Value("Uses existing subscription")}}));
      continue;
    }
    const double price = price_per_1k(id);
    // One seat at 1500 tokens, 3 rounds and a price of 0.01 costs 0.045. The total adds the
    // unrounded figure, so rounding errors do not pile up across seats.
    const double cost = static_cast<double>(per_call * run.max_rounds) * price / 1000;
    run.cost_estimate.set(id, Value(Map{{"backend", Value("api")},
                                        {"cost_usd", Value(round4(cost))},
                                        {"rate_per_1k", Value(price)}}));
    run.total_est_cost += cost;
  }
}

// The clocks start before the tools check, so they are set even when tools are barred, and the
// time spent gathering counts as part of the run.
void add_live_context(Run& run) {
  run.start_time = platform::clock::now();
  run.start_monotonic = platform::clock::monotonic();
  if (tools_barred(run)) return;
  const Value live = op("_gather_tool_context");
  if (!live.truthy()) return;
  const std::string text = text_of(live);
  // The text is written back into the request's context, so later readers such as the transcript
  // and the research prompt see it too.
  run.r.context = run.r.context.truthy() ? Value(text_of(run.r.context) + "\n\n" + kLiveHeading + text)
                                         : Value(kLiveHeading + text);
}

}  // namespace

// The order matters: exclusion shapes the seat list, deferral shortens it, and the estimate needs
// the final seats and rounds. Live context comes last, once the run is known to stay with this
// engine.
StageResult plan_panel(Run& run) {
  if (StageResult handed = hand_to_session_engine(run)) return handed;
  skip_excluded(run);
  run.model_ids.clear();
  for (const auto& [id, _] : run.enabled_models) run.model_ids.push_back(id);
  run.deferred_api_models.clear();
  run.op_lazy_floor = quorum_min_respondents();
  plan_lazy_fallback(run);
  run.max_rounds = python_int(run.r.max_rounds).value_or(3);
  // A dialogue gets a fourth round unless an executor review is set. An explicit 3 is raised as
  // well, since it cannot be told from the default here. This must come before estimate_cost,
  // which multiplies by max_rounds.
  if (run.r.mode == Value("dialogue") && run.max_rounds == 3 && run.executor_review.is_null()) run.max_rounds = 4;
  estimate_cost(run);
  add_live_context(run);
  return std::nullopt;
}

}  // namespace deliberation::engine

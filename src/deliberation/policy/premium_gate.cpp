/*
 * Sorts seats into kept and dropped by the premium rules, and separately reports premium seats
 * that a scope filter has already removed. The gate passes ordinary seats through, then tests a
 * premium seat against its month-to-date spend and after that against the approval rule; the first
 * failing test decides the recorded reason. Both functions describe a removal with the same kind
 * of reason and detail record.
 */
#include "deliberation/policy/premium_gate.h"

#include <cmath>
#include <cstdio>

#include "deliberation/policy/late_bound.h"
#include "deliberation/policy/scope.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;
namespace text = platform::text;

namespace {

// format(x, ".2f").
std::string two_decimals(double x) {
  // snprintf may print a sign in front of nan, so the text is fixed here.
  if (std::isnan(x)) return "nan";
  // The largest double has 309 digits before the point, so sign, point, two decimals and the end
  // mark bring it to 314 characters, within 400.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

double number_of(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_float();
  platform::throw_type_error(std::string("'>=' not supported between instances of '") + v.type_name() +
                             "' and 'float'");
}

Map drop_record(const char* reason, std::string detail) {
  return Map{{"reason", Value(reason)}, {"detail", Value(std::move(detail))}};
}

const Map& seat_map(const Value& models) {
  if (!models.is_map()) platform::throw_no_attribute(models, "items");
  return models.as_map();
}

}  // namespace

std::pair<Map, Map> apply_premium_cost_gate(const Value& enabled_models, const Value& scope, const Value& launcher,
                                            const Value& now) {
  platform::Host& h = platform::host();
  Map kept, dropped;
  // Both flags are read once, so every seat in this call is judged by the same answers.
  const bool autonomous = late::is_autonomous_launcher();
  const bool approved = late::premium_autonomous_approved();
  const std::string scope_text = text::str_of(scope);
  const std::string launcher_text = text::str_of(launcher);
  for (const auto& [model_id, config] : seat_map(enabled_models)) {
    if (!late::is_premium_model(config)) {
      kept.set(model_id, config);
      continue;
    }
    if (!config.is_map()) platform::throw_no_attribute(config, "get");
    const Value& budget = config.as_map().get("budget_usd_monthly");
    // A budget that is neither number nor bool sets no limit here, and the month-to-date spend is
    // not read for that seat.
    if (budget.is_number() || budget.is_bool()) {
      const double mtd = number_of(late::read_premium_month_to_date(Value(model_id), now));
      const double limit = budget.as_float();
      // Reaching the limit is enough: 50.0 spent against 50 drops the seat, and a limit of 0 drops
      // it at 0.0 spent.
      if (mtd >= limit) {
        std::string detail = "premium budget exhausted: $" + two_decimals(mtd) + " month-to-date >= $" +
                             two_decimals(limit) +
                             " budget_usd_monthly \u2014 degrading to the standard panel for scope=" + scope_text;
        // Logged before the record is built, because the detail text is moved away there.
        h.warning("RAR-orido cost-gate: dropping premium model '%s' (launcher=%s): %s",
                  {Value(model_id), launcher, Value(detail)});
        dropped.set(model_id, Value(drop_record("over_budget", std::move(detail))));
        continue;
      }
    }
    // Without an autonomous launcher the approval setting is not even asked for, so an attended
    // run passes whatever the seat requires.
    if (autonomous && late::premium_requires_approval(config) && !approved) {
      const std::string env = text::str_of(late::premium_approval_env());
      std::string detail = "premium escalation blocked: autonomous/non-interactive launcher='" + launcher_text +
                           "' and no " + env +
                           " override set \u2014 degrading to the standard panel for scope=" + scope_text + ". Set " +
                           env + "=1 to approve premium escalation for an autonomous run.";
      h.warning("RAR-orido approval gate: dropping premium model '%s' (launcher=%s): %s",
                {Value(model_id), launcher, Value(detail)});
      dropped.set(model_id, Value(drop_record("autonomous_no_approval", std::move(detail))));
      continue;
    }
    h.info("RAR-orido cost-gate: premium model '%s' admitted (scope=%s launcher=%s autonomous=%s approved=%s)",
           {Value(model_id), scope, launcher, Value(autonomous), Value(approved)});
    kept.set(model_id, config);
  }
  return {std::move(kept), std::move(dropped)};
}

Map premium_models_dropped_out_of_scope(const Value& pre_filter_models, const Value& post_filter_models,
                                        const Value& scope) {
  Map out;
  const Map& post = seat_map(post_filter_models);
  for (const auto& [model_id, config] : seat_map(pre_filter_models)) {
    if (post.contains(model_id) || !late::is_premium_model(config)) continue;
    const Value& allowed = config.get("allowed_scopes");
    // A list or set is shown in ascending order, whatever order it is stored in; another kind of
    // value is shown as plain text.
    const std::string shown = (allowed.is_sequence() || allowed.is_set()) ? text::repr_of(sorted_scopes(allowed))
                                                                           : text::str_of(allowed);
    out.set(model_id, Value(drop_record("out_of_scope", "premium model '" + model_id + "' excluded from scope=" +
                                                            text::str_of(scope) + " (allowed_scopes=" + shown + ")")));
  }
  return out;
}

}  // namespace deliberation::policy

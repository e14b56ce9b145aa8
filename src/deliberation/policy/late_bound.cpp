/*
 * Puts one layer of indirection between the policy operations and their settings. A wrapper in
 * late asks call_if_replaced for the operation under its module name and uses that result if there
 * is one; otherwise the policy function runs. Paths and tables go through late_path and
 * late_setting, with the start-up value as the fallback. The wrappers store nothing, so a
 * replacement takes effect at the next call. A direct call to a policy function goes past this
 * layer, so calls that should honour a replacement have to go through late.
 */
#include "deliberation/policy/late_bound.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/policy/grok_ledger.h"
#include "deliberation/policy/launcher.h"
#include "deliberation/policy/premium.h"
#include "deliberation/policy/premium_ledger.h"
#include "deliberation/policy/tallies.h"
#include "platform/host/host.h"

namespace deliberation::policy {

using platform::Array;
using platform::Map;
using platform::Value;

Value premium_model_pricing() {
  // The tuple holds the input price first and the output price second; it is built anew on each
  // call.
  return Value(Map{{PRICED_MODEL, Value::tuple({Value(FALLBACK_INPUT_PRICE), Value(FALLBACK_OUTPUT_PRICE)})}});
}

Value autonomy_env_markers() {
  Array names;
  for (const char* n : AUTONOMY_ENV_MARKERS) names.emplace_back(n);
  return Value::list(std::move(names));
}

Value truthy_texts() {
  Array texts;
  for (const char* t : TRUTHY) texts.emplace_back(t);
  return Value::set(std::move(texts));
}

namespace late {

using core::call_if_replaced;

namespace {

// datetime.now(timezone.utc) as a host object, for a replaced operation that expects one.
Value host_utc_now() {
  // Goes through the host's own datetime module so that the result carries a timezone; Python
  // refuses to compare or subtract aware and naive datetimes.
  platform::Host& h = platform::host();
  Value dt = h.import_module("datetime");
  Value utc = h.get_attr(h.get_attr(dt, "timezone"), "utc");
  return h.call_method(h.get_attr(dt, "datetime"), "now", {utc});
}

}  // namespace

std::string policy_file() { return core::late_path("POLICY_FILE", core::module_state().paths.policy_file); }
std::string premium_spend_file() {
  return core::late_path("PREMIUM_SPEND_FILE", core::module_state().paths.premium_spend_file);
}
std::string grok_usage_log() { return core::late_path("GROK_USAGE_LOG", core::module_state().paths.grok_usage_log); }

// The qualifier matters: unqualified, the name would find this wrapper and call itself without
// end. The same holds for the other wrappers that share a name with their policy function.
Value premium_model_pricing() { return core::late_setting("PREMIUM_MODEL_PRICING", policy::premium_model_pricing()); }
Value autonomy_env_markers() { return core::late_setting("_AUTONOMY_ENV_MARKERS", policy::autonomy_env_markers()); }
Value truthy_texts() { return core::late_setting("_TRUTHY", policy::truthy_texts()); }
Value premium_approval_env() { return core::late_setting("_PREMIUM_APPROVAL_ENV", Value(PREMIUM_APPROVAL_ENV)); }

bool env_truthy(const Value& name) {
  // A replacement may return any value, so its truthiness is taken rather than a bool demanded.
  if (auto r = call_if_replaced("_env_truthy", {name})) return r->truthy();
  return policy::env_truthy(name);
}
bool is_autonomous_launcher() {
  if (auto r = call_if_replaced("_is_autonomous_launcher", {})) return r->truthy();
  return policy::is_autonomous_launcher();
}
bool premium_autonomous_approved() {
  if (auto r = call_if_replaced("_premium_autonomous_approved", {})) return r->truthy();
  return policy::premium_autonomous_approved();
}
bool is_premium_model(const Value& config) {
  if (auto r = call_if_replaced("_is_premium_model", {config})) return r->truthy();
  return policy::is_premium_model(config);
}
bool premium_requires_approval(const Value& config) {
  if (auto r = call_if_replaced("_premium_requires_approval", {config})) return r->truthy();
  return policy::premium_requires_approval(config);
}
Value premium_pricing_for(const Value& config) {
  // The replacement's value is handed on unchecked, so its shape is whatever the host chose to
  // return.
  if (auto r = call_if_replaced("_premium_pricing_for", {config})) return *r;
  return policy::premium_pricing_for(config);
}
Value estimate_premium_cost_usd(const Value& config, const Value& in_tokens, const Value& out_tokens) {
  if (auto r = call_if_replaced("_estimate_premium_cost_usd", {config, in_tokens, out_tokens})) return *r;
  return Value(policy::estimate_premium_cost_usd(config, in_tokens, out_tokens));
}
bool plan_free_active(const Value& config, const Value& now) {
  // Asked first so that the host datetime is built only for a replacement. The built-in function
  // receives a null now unchanged.
  if (platform::host().replaced("_plan_free_active")) {
    Value reference = now.is_null() ? host_utc_now() : now;
    return call_if_replaced("_plan_free_active", {config}, Map{{"now", reference}})->truthy();
  }
  return policy::plan_free_active(config, now);
}
void record_premium_spend(const Map& kwargs) {
  // Only the presence of a result is tested, not its value: a replacement that returns None has
  // still handled the record, and running the built-in as well would record the spend twice.
  if (call_if_replaced("_record_premium_spend", {}, kwargs)) return;
  // The keys are unpacked by name into positional arguments, so a renamed key has to change both
  // here and where callers build the map; the compiler will not notice a mismatch.
  policy::record_premium_spend(kwargs.get("model_id"), kwargs.get("config"), kwargs.get("scope"),
                               kwargs.get("launcher"), kwargs.get("est_input_tokens"),
                               kwargs.get("est_output_tokens"), kwargs.get("now"));
}
Value read_premium_month_to_date(const Value& model_id, const Value& now) {
  // Here now is passed on even when null, unlike in plan_free_active, so a replacement has to cope
  // with None.
  if (auto r = call_if_replaced("_read_premium_month_to_date", {model_id}, Map{{"now", now}})) return *r;
  return Value(policy::read_premium_month_to_date(model_id, now));
}
Value backfill_spend_snapshot() {
  if (auto r = call_if_replaced("_backfill_spend_snapshot", {})) return *r;
  return policy::backfill_spend_snapshot();
}
bool grok_in_panel(const Value& enabled_models) {
  if (auto r = call_if_replaced("_grok_in_panel", {enabled_models})) return r->truthy();
  return policy::grok_in_panel(enabled_models);
}
Value tally(const char* name, const Value& verdicts) {
  // The name serves twice, as the replacement to look up and as the choice of vote: "_tally_agree"
  // counts "agree", and any other name counts "disagree".
  if (auto r = call_if_replaced(name, {verdicts})) return *r;
  return Value(static_cast<long long>(policy::count_votes(verdicts, std::string_view(name) == "_tally_agree" ? "agree" : "disagree")));
}
Value split_lines(const Value& final_verdicts) {
  if (auto r = call_if_replaced("_split_lines", {final_verdicts})) return *r;
  return Value(policy::split_lines(final_verdicts));
}
void log_grok_usage(const Value& record) {
  // As with the premium spend, any result from a replacement, None included, means the record is
  // not logged again here.
  if (call_if_replaced("_log_grok_usage", {record})) return;
  policy::log_grok_usage(record);
}

}  // namespace late

}  // namespace deliberation::policy

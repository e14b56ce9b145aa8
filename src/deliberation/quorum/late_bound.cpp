/*
 * Sends each call to the host's replacement when one is installed under the Python name, and
 * otherwise to the C++ function, turning a replacement's result back into the C++ return type
 * where that type is narrower. The lookup happens anew on each call, so a replacement put in or
 * removed between two calls takes effect at once. Settings follow the same idea, with the compiled
 * constant as the default. The seat call and the two backfill operations have no C++ side here and
 * go to the host module by name.
 */
#include "deliberation/quorum/late_bound.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/quorum/quorum_alerts.h"
#include "deliberation/quorum/quorum_record.h"
#include "deliberation/quorum/response_class.h"
#include "deliberation/quorum/seat_identity.h"
#include "deliberation/quorum/stance.h"
#include "deliberation/quorum/vendor.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::quorum::late {

using core::call_if_replaced;
using platform::Value;

namespace {

// The host's replacement of `name`, looked up before any argument is copied: replies may
// be megabytes long.
std::optional<Value> replacement(const char* name) { return platform::host().replaced(name); }

}  // namespace

std::string classify_response(const Value& response) {
  if (auto f = replacement("classify_response")) return platform::text::str_of(platform::host().call(*f, {response}));
  // The quorum:: qualifier is needed: an unqualified call would find this wrapper again and
  // recurse without end.
  return std::string(quorum::classify_response(response));
}

std::string extract_stance_relaxed(std::string_view reply) {
  // The view is turned into a Value only inside the branch, so a long reply costs no copy when
  // nothing is replaced.
  if (auto f = replacement("_extract_stance_relaxed"))
    return platform::text::str_of(platform::host().call(*f, {Value(reply)}));
  return std::string(quorum::extract_stance_relaxed(reply));
}

std::string vendor_for_model(const Value& model_id, const Value& model_config) {
  if (auto r = call_if_replaced("_vendor_for_model", {model_id, model_config})) return platform::text::str_of(*r);
  return quorum::vendor_for_model(model_id, model_config);
}

bool is_free_cli_backend(const Value& config) {
  if (auto r = call_if_replaced("_is_free_cli_backend", {config})) return r->truthy();
  return quorum::is_free_cli_backend(config);
}

bool quorum_is_error_response(const Value& response) {
  if (auto f = replacement("_quorum_is_error_response")) return platform::host().call(*f, {response}).truthy();
  return quorum::quorum_is_error_response(response);
}

Value compute_quorum(const Value& responses, const Value& enabled_models, bool require_stance) {
  // A replacement's result comes back unchecked and may not be a map, so callers test the shape
  // before reading it.
  if (auto r = call_if_replaced("_compute_quorum", {responses, enabled_models, Value(require_stance)})) return *r;
  return Value(quorum::compute_quorum(responses, enabled_models, require_stance));
}

void fire_quorum_loss_alerts(const platform::Map& transcript, const Value& quorum) {
  // The result is ignored; that a replacement ran is enough to skip the C++ alerts.
  if (call_if_replaced("_fire_quorum_loss_alerts", {Value(transcript), quorum})) return;
  quorum::fire_quorum_loss_alerts(transcript, quorum);
}

bool quorum_alerts_suppressed() {
  if (auto r = call_if_replaced("_quorum_alerts_suppressed")) return r->truthy();
  return quorum::quorum_alerts_suppressed();
}

namespace {

double number_setting(const char* name, int start_up_value) {
  const Value v = core::late_setting(name, Value(start_up_value));
  // A host value of the wrong type raises instead of falling back to the start-up value. A bool
  // passes, as Python counts it among the numbers.
  if (!v.is_number() && !v.is_bool())
    platform::throw_type_error(std::string(name) + " must be a number, not " + v.type_name());
  return v.as_float();
}

}  // namespace

double quorum_min_respondents() { return number_setting("QUORUM_MIN_RESPONDENTS", QUORUM_MIN_RESPONDENTS); }
double quorum_min_vendors() { return number_setting("QUORUM_MIN_VENDORS", QUORUM_MIN_VENDORS); }
Value quorum_floor_label() { return core::late_setting("QUORUM_FLOOR_LABEL", Value(QUORUM_FLOOR_LABEL)); }
std::string quorum_failed_prefix() {
  return platform::text::str_of(core::late_setting("QUORUM_FAILED_PREFIX", Value(QUORUM_FAILED_PREFIX)));
}

Value call_model(const Value& model_id, const Value& config, const std::string& prompt,
                 const std::string& system_prompt, long long max_tokens) {
  // The first four arguments go by position and max_tokens by keyword, so a replacement must
  // accept that name.
  return core::call_module_operation("_call_model", {model_id, config, Value(prompt), Value(system_prompt)},
                                     platform::Map{{"max_tokens", Value(max_tokens)}});
}

bool reserve_backfill_calls(const Value& seats) {
  return core::call_module_operation("_reserve_backfill_calls", {seats}).truthy();
}

Value backfill_spend_snapshot() { return core::call_module_operation("_backfill_spend_snapshot", {}); }

}  // namespace deliberation::quorum::late

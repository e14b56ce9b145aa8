/*
 * Lets the module's operations call one another while leaving room for a replacement at run time.
 * Most entries offer their arguments to the replacement hook under the operation's module name,
 * convert a result to the C++ return type, and run the direct function when the hook gives
 * nothing. The detectors, the hold decision and both kinds of hold pass through here, so a
 * replaced step also affects the operations built on it. Results of replacements are less strict
 * than those of the direct functions, and callers have to allow for that.
 */
#include "deliberation/availability/late_bound.h"

#include <optional>

#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/detectors.h"
#include "deliberation/availability/hold_time.h"
#include "deliberation/availability/route_holds.h"
#include "deliberation/availability/route_key.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/quorum/late_bound.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::availability::late {

using platform::Value;

using core::call_if_replaced;

bool is_local_cli_timeout(const Value& out) {
  // A replacement need not return a bool: its result is taken by its truth value, here and in the
  // next two tests.
  if (auto r = call_if_replaced("_is_local_cli_timeout", {out})) return r->truthy();
  return availability::is_local_cli_timeout(out);
}

bool is_cli_no_usable_response(const Value& out) {
  if (auto r = call_if_replaced("_is_cli_no_usable_response", {out})) return r->truthy();
  return availability::is_cli_no_usable_response(out);
}

bool is_quota_wall_error(const Value& out) {
  if (auto r = call_if_replaced("_is_quota_wall_error", {out})) return r->truthy();
  return availability::is_quota_wall_error(out);
}

std::string classify_unavailability(const Value& out) {
  // The text form of the result becomes the kind; one outside the four known kinds ends in the
  // unknown case of the hold decision.
  if (auto r = call_if_replaced("classify_unavailability", {out})) return platform::text::str_of(*r);
  return availability::classify_unavailability(out);
}

// Returns a Value because a replacement can give a float or an integer beyond int64; the hold
// decision narrows it.
Value parsed_provider_wait(const Value& out) {
  if (auto r = call_if_replaced("_parsed_provider_wait", {out})) return *r;
  // Anything other than text is searched as empty text, which states no wait.
  auto wait = availability::parsed_provider_wait(out.is_str() ? std::string_view(out.as_str()) : std::string_view());
  return wait ? Value(static_cast<long long>(*wait)) : Value();
}

std::string availability_file() {
  return core::late_path("MODEL_AVAILABILITY_FILE", core::module_state().paths.model_availability_file);
}

platform::Map read_availability_cache() {
  if (auto cache = call_if_replaced("_read_availability_cache")) {
    // A result that is no map reads as an empty cache, so nothing is held. A map is used as it
    // comes, and the code that compares expiries checks that they are numbers.
    return cache->is_map() ? std::move(cache->as_map()) : platform::Map{};
  }
  return availability::read_availability_cache();
}

std::string availability_cache_key(const Value& model_id, const Value& model) {
  if (auto r = call_if_replaced("_availability_cache_key", {model_id, model})) return platform::text::str_of(*r);
  // The direct key joins the text forms of both values, so a model that is not a string still
  // yields a key.
  return availability::availability_cache_key(platform::text::str_of(model_id), platform::text::str_of(model));
}

std::string account_route_cache_key(const std::string& route_key) {
  if (auto r = call_if_replaced("_account_route_cache_key", {Value(route_key)})) return platform::text::str_of(*r);
  return availability::account_route_cache_key(route_key);
}

std::string account_route_key(const Value& model_id, const Value& config) {
  if (auto r = call_if_replaced("_account_route_key", {model_id, config})) return platform::text::str_of(*r);
  return availability::account_route_key(model_id, config);
}

Value get_account_route_unavailable_until(const std::string& route_key) {
  // The result is passed on unchecked; the route check treats null as free and requires a number
  // otherwise.
  if (auto r = call_if_replaced("_get_account_route_unavailable_until", {Value(route_key)})) return *r;
  auto until = availability::get_account_route_unavailable_until(route_key);
  return until ? Value(*until) : Value();
}

// Has no hook of its own here; the quorum entry point decides what runs.
std::string vendor_for_model(const Value& model_id, const Value& model_config) {
  return quorum::late::vendor_for_model(model_id, model_config);
}

}  // namespace deliberation::availability::late

#include "deliberation/availability/late_bound.h"

#include <optional>

#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/detectors.h"
#include "deliberation/availability/hold_time.h"
#include "deliberation/availability/route_holds.h"
#include "deliberation/availability/route_key.h"
#include "deliberation/core/module_state.h"
#include "deliberation/quorum/vendor.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::availability::late {

using platform::Array;
using platform::Value;

namespace {

std::optional<Value> replacement(const char* name) { return platform::host().replaced(name); }

Value call(const Value& fn, Array args) { return platform::host().call(fn, args); }

}  // namespace

bool is_local_cli_timeout(const Value& out) {
  if (auto f = replacement("_is_local_cli_timeout")) return call(*f, {out}).truthy();
  return availability::is_local_cli_timeout(out);
}

bool is_cli_no_usable_response(const Value& out) {
  if (auto f = replacement("_is_cli_no_usable_response")) return call(*f, {out}).truthy();
  return availability::is_cli_no_usable_response(out);
}

bool is_quota_wall_error(const Value& out) {
  if (auto f = replacement("_is_quota_wall_error")) return call(*f, {out}).truthy();
  return availability::is_quota_wall_error(out);
}

std::string classify_unavailability(const Value& out) {
  if (auto f = replacement("classify_unavailability")) return platform::text::str_of(call(*f, {out}));
  return availability::classify_unavailability(out);
}

Value parsed_provider_wait(const Value& out) {
  if (auto f = replacement("_parsed_provider_wait")) return call(*f, {out});
  auto wait = availability::parsed_provider_wait(out.is_str() ? std::string_view(out.as_str()) : std::string_view());
  return wait ? Value(static_cast<long long>(*wait)) : Value();
}

std::string availability_file() {
  const Value path = core::late_setting("MODEL_AVAILABILITY_FILE", Value(core::module_state().paths.model_availability_file));
  return platform::text::str_of(path);
}

platform::Map read_availability_cache() {
  if (auto f = replacement("_read_availability_cache")) {
    Value cache = call(*f, {});
    return cache.is_map() ? std::move(cache.as_map()) : platform::Map{};
  }
  return availability::read_availability_cache();
}

std::string availability_cache_key(const Value& model_id, const Value& model) {
  if (auto f = replacement("_availability_cache_key")) return platform::text::str_of(call(*f, {model_id, model}));
  return availability::availability_cache_key(platform::text::str_of(model_id), platform::text::str_of(model));
}

std::string account_route_cache_key(const std::string& route_key) {
  if (auto f = replacement("_account_route_cache_key")) return platform::text::str_of(call(*f, {Value(route_key)}));
  return availability::account_route_cache_key(route_key);
}

std::string account_route_key(const Value& model_id, const Value& config) {
  if (auto f = replacement("_account_route_key")) return platform::text::str_of(call(*f, {model_id, config}));
  return availability::account_route_key(model_id, config);
}

Value get_account_route_unavailable_until(const std::string& route_key) {
  if (auto f = replacement("_get_account_route_unavailable_until")) return call(*f, {Value(route_key)});
  auto until = availability::get_account_route_unavailable_until(route_key);
  return until ? Value(*until) : Value();
}

std::string vendor_for_model(const Value& model_id, const Value& model_config) {
  if (auto f = replacement("_vendor_for_model")) return platform::text::str_of(call(*f, {model_id, model_config}));
  return quorum::vendor_for_model(model_id, model_config);
}

}  // namespace deliberation::availability::late

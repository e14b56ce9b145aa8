/*
 * Routes the operations a seat call needs either to a host's replacement or to the C++ function.
 * Most wrappers ask call_if_replaced first, with the Python name and argument shape, and run the
 * C++ function only when it returns nothing. Results are brought to one form on both paths: truth
 * values become bool, pairs are taken apart by index, and C++ strings and structs become Values.
 * Callers such as call_model and the gemini branch go through here, so a replacement takes effect
 * without their knowing. No state is kept between calls.
 */
#include "deliberation/calls/late_bound.h"

#include "deliberation/availability/candidate_holds.h"
#include "deliberation/availability/detectors.h"
#include "deliberation/availability/hold_time.h"
#include "deliberation/availability/route_holds.h"
#include "deliberation/calls/bounded_api.h"
#include "deliberation/calls/dispatch.h"
#include "deliberation/calls/model_call.h"
#include "deliberation/cli_seats/call_cli.h"
#include "deliberation/context/seat_capability.h"
#include "deliberation/context/seat_media.h"
#include "deliberation/context/staging.h"
#include "deliberation/cli_seats/request_scrub.h"
#include "deliberation/cli_seats/retry.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/registry/deadlines.h"
#include "platform/host/host.h"

namespace deliberation::calls::late {

namespace av = availability;
using core::call_if_replaced;
using platform::Array;
using platform::Map;

namespace {

// Item `i` of a sequence a replaced operation returned, as Python's indexing would take it.
Value item(const Value& seq, size_t i, const char* what) {
  // Guards results that come from outside C++: a replacement may return anything, so a
  // non-sequence raises a type error and a short sequence raises an error such as "list index out
  // of range".
  if (!seq.is_sequence()) platform::throw_type_error(std::string("'") + seq.type_name() + "' object is not subscriptable");
  const Array& items = seq.as_array();
  if (items.size() <= i) throw platform::Error(platform::ErrorKind::Other, std::string(what) + " index out of range");
  return items[i];
}

}  // namespace

Value call_model(const Value& model_id, const Value& config, const Value& prompt, const Value& system_prompt,
                 const Map& kwargs) {
  // The keywords go to the replacement exactly as given, with no defaults filled in, so it sees
  // which ones the caller really passed.
  if (auto r = call_if_replaced("_call_model", {model_id, config, prompt, system_prompt}, kwargs)) return *r;
  ModelCallArgs a;
  a.model_id = model_id;
  a.config = config;
  a.prompt = prompt;
  a.system_prompt = system_prompt;
  // On the C++ path the same keywords are laid over the argument struct after the four positional
  // values are set.
  a.apply_keywords(kwargs);
  return calls::call_model(a);
}

Value call_model_single(const SingleCallArgs& a) {
  Map kwargs{{"system_prompt", a.system_prompt}, {"direct_api", a.direct_api}, {"max_tokens", a.max_tokens},
             {"allow_mcp", a.allow_mcp},         {"model_override", a.model_override}};
  // Passed only when set, so a replacement that does not know the api_limits keyword keeps working
  // for ordinary calls.
  if (!a.api_limits.is_null()) kwargs.set("api_limits", a.api_limits);
  if (auto r = call_if_replaced("_call_model_single", {a.model_id, a.config, a.prompt}, kwargs)) return *r;
  return calls::call_model_single(a);
}

std::pair<Value, Value> provider_request_scrub(const Value& prompt, const Value& system_prompt) {
  // The first two items are taken as prompt and system prompt, in that order; further items are
  // ignored.
  if (auto r = call_if_replaced("_provider_request_scrub", {prompt, system_prompt}))
    return {item(*r, 0, "list"), item(*r, 1, "list")};
  Array scrubbed = cli_seats::provider_request_scrub({prompt, system_prompt});
  return {std::move(scrubbed[0]), std::move(scrubbed[1])};
}

void log_retry_attempt(const Value& record) {
  // Only whether a replacement ran matters; its return value is dropped.
  if (call_if_replaced("_log_retry_attempt", {record})) return;
  cli_seats::log_retry_attempt(record);
}

Value call_cli_with_retry(const cli_seats::CliCallArgs& a) {
  // Looks the replacement up itself instead of using call_if_replaced, because the keywords depend
  // on which optional values are set and are needed only when a replacement exists.
  if (std::optional<Value> replaced = platform::host().replaced("_call_cli_with_retry")) {
    Map kwargs{{"cli_path", a.cli_path}, {"cli_command", a.cli_command}, {"model", a.model}};
    // Passes a plain true whatever truthy value the configuration held; a falsy value leaves the
    // keyword out.
    if (a.no_path_access.truthy()) kwargs.set("no_path_access", Value(true));
    if (a.images.truthy()) kwargs.set("images", a.images);
    return platform::host().call(*replaced, {a.prompt, a.system_prompt}, kwargs);
  }
  return cli_seats::call_cli_with_retry(a);
}

// Goes straight to the C++ setting, without looking for a replacement of this function.
Value cli_timeout_setting() { return cli_seats::cli_timeout_setting(); }

Value resolve_deliberate_model_timeout() {
  if (auto r = call_if_replaced("_resolve_deliberate_model_timeout")) return *r;
  return registry::resolve_deliberate_model_timeout();
}

// The result replaces the run timeout of an Antigravity call and is returned unchecked; run_child
// tests that it is a number.
Value agy_artifact_review_timeout(const Value& cli_timeout) {
  if (auto r = call_if_replaced("_agy_artifact_review_timeout", {cli_timeout})) return *r;
  return registry::agy_artifact_review_timeout(cli_timeout);
}

bool is_account_route_unavailable_cached(const std::string& route_key) {
  // A replacement's result is judged by truthiness, so null, 0 and an empty text all mean that the
  // route is not held.
  if (auto r = call_if_replaced("_is_account_route_unavailable_cached", {Value(route_key)})) return r->truthy();
  return av::is_account_route_unavailable_cached(route_key);
}

bool is_model_unavailable_cached(const Value& model_id, const Value& model) {
  if (auto r = call_if_replaced("_is_model_unavailable_cached", {model_id, model})) return r->truthy();
  return av::is_model_unavailable_cached(model_id, model);
}

bool is_unavailable_error(const Value& out) {
  if (auto r = call_if_replaced("_is_unavailable_error", {out})) return r->truthy();
  return av::is_unavailable_error(out);
}

std::pair<Value, Value> unavailable_hold_seconds(const Value& out) {
  // Expects (seconds, reason) in that order, the same order in which the C++ decision is packed
  // below.
  if (auto r = call_if_replaced("unavailable_hold_seconds", {out})) return {item(*r, 0, "tuple"), item(*r, 1, "tuple")};
  av::HoldDecision d = av::unavailable_hold_seconds(out);
  return {Value(static_cast<long long>(d.seconds)), Value(std::move(d.reason))};
}

void mark_model_unavailable(const Value& model_id, const Value& model, const Value& hold_seconds) {
  // The hold length goes to a replacement by keyword but to the C++ function by position. When a
  // replacement ran, the C++ hold is not set as well.
  if (call_if_replaced("_mark_model_unavailable", {model_id, model}, Map{{"hold_seconds", hold_seconds}})) return;
  av::mark_model_unavailable(model_id, model, hold_seconds);
}

void mark_model_available(const Value& model_id, const Value& model) {
  if (call_if_replaced("_mark_model_available", {model_id, model})) return;
  av::mark_model_available(model_id, model);
}

void mark_account_route_unavailable(const std::string& route_key, const Value& hold_seconds) {
  // Takes the same path as the model hold above, but keyed by account route, so one mark covers
  // the seats that share the route.
  if (call_if_replaced("_mark_account_route_unavailable", {Value(route_key)}, Map{{"hold_seconds", hold_seconds}}))
    return;
  av::mark_account_route_unavailable(route_key, hold_seconds);
}

void mark_account_route_available(const std::string& route_key) {
  if (call_if_replaced("_mark_account_route_available", {Value(route_key)})) return;
  av::mark_account_route_available(route_key);
}

bool file_capable_panelist(const Value& config) {
  if (auto r = call_if_replaced("_file_capable_panelist", {config})) return r->truthy();
  return context::file_capable_panelist(config);
}

bool is_codex_seat(const Value& config) {
  if (auto r = call_if_replaced("_is_codex_seat", {config})) return r->truthy();
  return context::is_codex_seat(config);
}

// Wraps the C++ strings in a list Value, so callers get the same kind of result as from a
// replacement that returns a list.
Value seat_media_images(const Value& config) {
  if (auto r = call_if_replaced("_seat_media_images", {config})) return *r;
  Array images;
  for (std::string& image : context::seat_media_images(config)) images.emplace_back(std::move(image));
  return Value::list(std::move(images));
}

Value seat_media_dir(const Value& config) {
  if (auto r = call_if_replaced("_seat_media_dir", {config})) return *r;
  std::optional<std::string> dir = context::seat_media_dir(config);
  // No folder becomes null, which media_folder in the gemini branch reads as no media for this
  // seat.
  return dir ? Value(std::move(*dir)) : Value();
}

Value agy_media_settings(const Value& media_dir) {
  if (auto r = call_if_replaced("_agy_media_settings", {media_dir})) return *r;
  return context::agy_media_settings(media_dir);
}

// Like cli_timeout_setting, this calls the C++ function directly and looks for no replacement
// here.
bool is_panel_stage_path(const std::string& path) { return context::is_panel_stage_path_now(path); }

Value call_api_with_limits(const ModelCallArgs& a) {
  // The panelist flag is not forwarded: call_model has already put the preamble into the system
  // prompt by the time it gets here.
  const Map kwargs{{"direct_api", a.direct_api},
                   {"max_tokens", a.max_tokens},
                   {"allow_mcp", a.allow_mcp},
                   {"api_limits", a.api_limits}};
  if (auto r = call_if_replaced("_call_api_with_limits", {a.model_id, a.config, a.prompt, a.system_prompt}, kwargs))
    return *r;
  // The fields are filled by position, so this order must stay in step with the declaration of
  // BoundedApiRequest.
  BoundedApiRequest request{a.model_id,   a.config,     a.prompt,    a.system_prompt,
                            a.direct_api, a.max_tokens, a.allow_mcp, a.api_limits};
  return Value(calls::call_api_with_limits(request));
}

Value validate_api_limits(const Value& config, const Value& limits, const Value& direct_api, const Value& allow_mcp,
                          const Value& max_tokens) {
  // All five values go by position in both calls, with max_tokens last, after allow_mcp.
  if (auto r = call_if_replaced("_validate_api_limits", {config, limits, direct_api, allow_mcp, max_tokens})) return *r;
  return calls::validate_api_limits(config, limits, direct_api, allow_mcp, max_tokens);
}

}  // namespace deliberation::calls::late

// The operations a seat call uses, as the module holds them now: a host's replacement
// (a test's monkeypatch) runs with the Python argument shape, otherwise the C++ function.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "deliberation/calls/seat_call_args.h"
#include "deliberation/cli_seats/call_cli.h"
#include "platform/value/value.h"

namespace deliberation::calls::late {

using platform::Value;

// --- the seat-call operations themselves -------------------------------------------------
// _call_model(model_id, config, prompt, system_prompt, **kwargs): only the given keywords.
Value call_model(const Value& model_id, const Value& config, const Value& prompt, const Value& system_prompt,
                 const platform::Map& kwargs);
Value call_model_single(const SingleCallArgs& args);

// --- command-line seats -------------------------------------------------------------------
// (prompt, system_prompt) through the request scrubber; ValueError when it is unavailable.
std::pair<Value, Value> provider_request_scrub(const Value& prompt, const Value& system_prompt);
void log_retry_attempt(const Value& record);
// _call_cli_with_retry(prompt, system_prompt, cli_path=, cli_command=, model=, and
// no_path_access= / images= only when set), with the wrapper's own retry defaults.
Value call_cli_with_retry(const cli_seats::CliCallArgs& args);
Value cli_timeout_setting();  // DELIBERATE_CLI_TIMEOUT_SECONDS

// --- deadlines ------------------------------------------------------------------------------
Value resolve_deliberate_model_timeout();
Value agy_artifact_review_timeout(const Value& cli_timeout);

// --- availability ---------------------------------------------------------------------------
bool is_account_route_unavailable_cached(const std::string& route_key);
bool is_model_unavailable_cached(const Value& model_id, const Value& model);
bool is_unavailable_error(const Value& out);
std::pair<Value, Value> unavailable_hold_seconds(const Value& out);  // (seconds, reason)
void mark_model_unavailable(const Value& model_id, const Value& model, const Value& hold_seconds);
void mark_model_available(const Value& model_id, const Value& model);
void mark_account_route_unavailable(const std::string& route_key, const Value& hold_seconds);
void mark_account_route_available(const std::string& route_key);

// --- seat capabilities, media and staging ---------------------------------------------------
bool file_capable_panelist(const Value& config);
bool is_codex_seat(const Value& config);
Value seat_media_images(const Value& config);   // a list of paths
Value seat_media_dir(const Value& config);      // a text or null
Value agy_media_settings(const Value& media_dir);
bool is_panel_stage_path(const std::string& path);

// --- the hard-limited mode ---------------------------------------------------------------------
Value call_api_with_limits(const ModelCallArgs& args);
Value validate_api_limits(const Value& config, const Value& limits, const Value& direct_api, const Value& allow_mcp,
                          const Value& max_tokens);

}  // namespace deliberation::calls::late

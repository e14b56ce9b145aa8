// Calls between module-level operations of this subsystem, and into operations that
// other subsystems own, go through here: when the host has replaced the callee on the
// module (a test's monkeypatch), the replacement runs with the Python argument shape;
// otherwise the C++ function runs directly. Operations whose C++ side lives elsewhere
// are called by their module name.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::quorum::late {

std::string classify_response(const platform::Value& response);
std::string extract_stance_relaxed(std::string_view reply);
std::string vendor_for_model(const platform::Value& model_id, const platform::Value& model_config);
bool is_free_cli_backend(const platform::Value& config);
bool quorum_is_error_response(const platform::Value& response);
platform::Value compute_quorum(const platform::Value& responses, const platform::Value& enabled_models,
                               bool require_stance);
void fire_quorum_loss_alerts(const platform::Map& transcript, const platform::Value& quorum);
bool quorum_alerts_suppressed();

// The floor's module constants as they stand now (a host may replace them).
double quorum_min_respondents();
double quorum_min_vendors();
platform::Value quorum_floor_label();
std::string quorum_failed_prefix();

// By module name: the seat call, and the paid-backfill reservation and snapshot.
platform::Value call_model(const platform::Value& model_id, const platform::Value& config,
                           const std::string& prompt, const std::string& system_prompt, long long max_tokens);
bool reserve_backfill_calls(const platform::Value& seats);
platform::Value backfill_spend_snapshot();

}  // namespace deliberation::quorum::late

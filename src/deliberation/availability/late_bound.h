// Calls between module-level operations go through here: when the host has replaced the
// callee on the module (a test's monkeypatch), the replacement runs with the Python
// argument shape; otherwise the C++ function runs directly.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::availability::late {

bool is_local_cli_timeout(const platform::Value& out);
bool is_cli_no_usable_response(const platform::Value& out);
bool is_quota_wall_error(const platform::Value& out);
std::string classify_unavailability(const platform::Value& out);
platform::Value parsed_provider_wait(const platform::Value& out);  // int or null

// The cache file path as the module holds it now.
std::string availability_file();
platform::Map read_availability_cache();
std::string availability_cache_key(const platform::Value& model_id, const platform::Value& model);
std::string account_route_cache_key(const std::string& route_key);
std::string account_route_key(const platform::Value& model_id, const platform::Value& config);
platform::Value get_account_route_unavailable_until(const std::string& route_key);  // number or null
std::string vendor_for_model(const platform::Value& model_id, const platform::Value& model_config);

}  // namespace deliberation::availability::late

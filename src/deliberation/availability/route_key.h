// The account route key: names the login, API key or quota group behind a seat, so that
// seats sharing one account share one hold. It never holds a credential: an API key
// contributes only a 12-digit SHA-256 prefix.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::availability {

// Fails only for a gemini-family command-line seat whose quota-group lookup fails
// (ai.quota_groups missing, or its function raising).
std::string account_route_key(const platform::Value& model_id, const platform::Value& config = platform::Value());
// ai.quota_groups.antigravity_quota_group(model_id, config), config passed as given.
platform::Value google_cli_quota_group(const platform::Value& model_id,
                                       const platform::Value& config = platform::Value());

// The first 12 lower-case hex digits of SHA-256 over the text's bytes.
std::string key_digest_prefix(std::string_view key);

}  // namespace deliberation::availability

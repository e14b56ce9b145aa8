// Which login or key a seat rides on, whether it is metered, and the escalation tier at
// which a held-back seat may be called in. Pure functions of seat ids and configs.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::quorum {

// True for a seat on a command-line or chat-login subscription (no per-call metering).
bool is_free_cli_backend(const platform::Value& config);
// "cli:<executable name>" for a free seat, else "api:<lower-cased url>:<fingerprint>";
// never holds the key itself.
std::string auth_path_key(const platform::Value& model_id, const platform::Value& config);
// The number of distinct credential paths among `model_ids` (a list, tuple, set, or the
// keys of a map), each looked up in the map `configs` (missing: an empty config).
size_t distinct_auth_paths(const platform::Value& model_ids, const platform::Value& configs);
// An explicit non-negative integer tier (not a bool), else 0 for a free seat, 1 otherwise.
platform::Value fallback_tier(const platform::Value& config);

// The first 12 lower-case hex digits of the SHA-256 of the key's bytes: enough to tell
// keys apart, too little to recover one.
std::string key_fingerprint(std::string_view key);

}  // namespace deliberation::quorum

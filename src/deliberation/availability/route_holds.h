// Holds on an account route, kept in the availability cache under "route:<route key>".
// An empty route key means the seat has no route: every operation does nothing for it.
#pragma once

#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::availability {

// The latest expiry in force among the route's own entry and its related entries (the
// other spelling of "claude_gpt", the shared and partitioned Antigravity routes).
std::optional<double> get_account_route_unavailable_until(const std::string& route_key);
bool is_account_route_unavailable_cached(const std::string& route_key);
// Holds the route for `hold_seconds` (absent or 0: the default hold), never shortening.
void mark_account_route_unavailable(const std::string& route_key,
                                    const platform::Value& hold_seconds = platform::Value());
// Deletes the route's own entry only.
void mark_account_route_available(const std::string& route_key);

// A route key argument as text: "" for a value that tests false, else str(value).
std::string route_key_text(const platform::Value& route_key);

}  // namespace deliberation::availability

// How long an unavailable reply holds its candidate (and route): the kind of failure and
// any wait the provider states, combined into one decision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::availability {

inline constexpr int MODEL_UNAVAILABLE_TTL_SECONDS = 3600;
inline constexpr int UNAVAILABLE_HOLD_TRANSIENT_SECONDS = 120;
inline constexpr int UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS = 3600;
inline constexpr int UNAVAILABLE_HOLD_MAX_SECONDS = 86400;

struct RetryAfterPattern {
  std::string_view pattern;
  int seconds_per_unit;
};

// Tried in this order: hours, minutes, seconds, a bare Retry-After number. All eight
// patterns here are compiled with letter case ignored and searched anywhere in the text.
inline constexpr std::array<RetryAfterPattern, 4> RETRY_AFTER_RES = {{
    {R"((?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:h|hr|hrs|hour|hours)\b)", 3600},
    {R"((?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:m|min|mins|minute|minutes)\b)", 60},
    {R"((?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:s|sec|secs|second|seconds)\b)", 1},
    {R"(retry[\s-]*after[:\s]+(\d+)(?!\s*[a-z0-9]))", 1},
}};

inline constexpr std::string_view UNPARSED_WAIT_PATTERN =
    R"((?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?\d+\s*(?!(?:s|sec|secs|second|seconds|m|min|mins|minute|minutes|h|hr|hrs|hour|hours)\b)[a-z]+)";
inline constexpr std::string_view ABSOLUTE_RESET_PATTERN =
    R"((?:try\s+again|resets?|available|back)\s+(?:at|on)\s+(?:\w{3,9}\s+\d{1,2}|\d{1,2}\s+\w{3,9}|\d{4}-\d{2}-\d{2}))";
inline constexpr std::string_view AUTH_FAILURE_PATTERN =
    R"(\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden|authentication)";
inline constexpr std::string_view TRANSPORT_FAILURE_PATTERN =
    R"(\b(5\d\d)\b|overloaded|gateway\s*timeout|server\s*error|connection\s*(reset|refused|aborted|timed\s*out)|timed out after|temporar(?:y|ily)\s*(failure|unavailable))";

struct HoldDecision {
  int64_t seconds;     // 1 to 86400
  std::string reason;  // the kind, or kind ":" qualifier
};

// "quota", "auth", "transport" or "unknown". A value that tests false counts as empty
// text; any other by its text form.
std::string classify_unavailability(const platform::Value& out);
// The wait the provider states, in whole seconds capped at 86400; nullopt when none.
std::optional<int64_t> parsed_provider_wait(std::string_view out);
HoldDecision unavailable_hold_seconds(const platform::Value& out);

}  // namespace deliberation::availability

// Pure text tests on a failed seat reply: a local command-line timeout (never held), an
// unavailable candidate (held) and a quota wall of the whole account (route held too).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::availability {

inline constexpr std::array<std::string_view, 21> UNAVAILABLE_MARKERS = {
    "quota",          "rate limit",    "ratelimit",       "429",          "403",
    "not available",  "unavailable",   "permission",      "region",       "model_not_found",
    "insufficient_quota", "exceeded",  "does not exist",  "no such model", "usage limit",
    "limit reached",  "limit resets",  "out of usage",    "weekly limit", "session limit",
    "hit your",
};

inline constexpr std::array<std::string_view, 23> QUOTA_WALL_MARKERS = {
    "quota",         "rate limit",        "ratelimit",         "429",
    "usage limit",   "limit reached",     "limit resets",      "out of usage",
    "out of extra usage", "weekly limit", "session limit",     "hit your",
    "credit-exhausted", "credit_exhausted", "credit",          "billing",
    "spend",         "regain access",     "balance",           "exhausted",
    "402",           "payment required",  "specified api usage limits",
};

// The markers of a quota or a rate limit: the head both tables share.
inline constexpr std::span<const std::string_view, 4> QUOTA_RATE_MARKERS = std::span(UNAVAILABLE_MARKERS).first<4>();

// Per-model failures that never mean the account is exhausted.
inline constexpr std::array<std::string_view, 3> QUOTA_WALL_EXCLUSIONS = {
    "model_not_found", "no such model", "does not exist"};

// The draft-writing seats' failure text; compiled without flags (letter case matters).
inline constexpr std::string_view CLI_NO_USABLE_RESPONSE_PATTERN =
    R"(\[(?:error: )?(?:muse_cli|copilot_cli) returned no usable response(?:\]$| \())";

// The gemini-family timeout texts, matched against the whole stripped reply. The closed
// grammar keeps "; quota unknown" (a diagnostic note) from ever reading as a quota claim.
inline constexpr std::string_view LOCAL_CLI_TIMEOUT_PATTERN =
    R"(\[gemini(?: CLI timed out after [0-9]+s(?:; quota unknown)?|-family CLI exit -?[0-9]+: reported timeout(?:; quota unknown)?; partial stdout excluded)\])";

// Anything other than text gives false.
bool is_local_cli_timeout(const platform::Value& out);
bool is_local_cli_timeout(std::string_view out);
// A value that tests false counts as empty text; others by their text form.
bool is_cli_no_usable_response(const platform::Value& out);
bool is_unavailable_error(const platform::Value& out);
bool is_quota_wall_error(const platform::Value& out);

}  // namespace deliberation::availability

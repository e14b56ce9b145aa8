// The error-sentinel convention: a failed seat call comes back as one recognisable
// bracketed reply text instead of an exception.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::core {

// The longest stripped text (in code points) that can still be a sentinel.
inline constexpr size_t SENTINEL_MAX_CHARS = 600;
// Messages longer than this are cut and given "…".
inline constexpr size_t SENTINEL_MESSAGE_CUT = 520;
inline constexpr std::array<std::string_view, 15> SENTINEL_HINTS = {
    "error",  "timed out", "timeout", "unavailable",      "not found in path",
    "skipped under", "quota", "rate limit", "spend limit", "no gcp project",
    "failed", "denied",    "refused", "credit-exhausted", "schema-drift",
};

// The sentinel text for a failure message; always accepted by is_error_sentinel.
std::string sentinel(std::string_view message);
// Any value: false-testing values count as empty text, others by their text form.
std::string sentinel(const platform::Value& message);
inline std::string sentinel(const std::string& message) { return sentinel(std::string_view(message)); }
inline std::string sentinel(const char* message) { return sentinel(std::string_view(message)); }

bool is_error_sentinel(std::string_view response);
bool is_error_sentinel(const platform::Value& response);
inline bool is_error_sentinel(const std::string& r) { return is_error_sentinel(std::string_view(r)); }
inline bool is_error_sentinel(const char* r) { return is_error_sentinel(std::string_view(r)); }

// The text form of a sentinel argument: "" for a value that tests false, else str(value).
std::string message_text(const platform::Value& v);

}  // namespace deliberation::core

// The verdict on one command-line attempt's reply: use it, retry it, or give up on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace deliberation::cli_seats {

struct AttemptClassification {
  std::string state;   // "ok", "transient" or "permanent"
  std::string reason;  // "", "empty_response", "generic_error_marker" or a pattern's text
  friend bool operator==(const AttemptClassification&, const AttemptClassification&) = default;
};

inline constexpr size_t REASON_PATTERN_CHARS = 50;
inline constexpr size_t GENERIC_ERROR_WINDOW_CHARS = 60;

// Permanent patterns win over transient ones; an absent reply is passed as "".
AttemptClassification classify_call_result(std::string_view response);

}  // namespace deliberation::cli_seats

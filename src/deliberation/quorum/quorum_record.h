// The quorum record: an outcome is authoritative only when at least three substantive
// respondents from at least two distinct vendors stand behind it.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace deliberation::quorum {

inline constexpr int QUORUM_MIN_RESPONDENTS = 3;
inline constexpr int QUORUM_MIN_VENDORS = 2;
inline constexpr std::string_view QUORUM_FLOOR_LABEL = "3/2";
inline constexpr std::string_view QUORUM_FAILED_PREFIX = "QUORUM FAILED \u2014 NON-AUTHORITATIVE";

// The record {met, respondents, vendors, floor, respondent_models, respondent_vendors,
// answered_without_stance, non_substantive} for one reply per seat (`responses` a map of
// seat id to reply; null counts as empty). With `require_stance`, a substantive reply
// without a readable stance is listed apart instead of counted.
platform::Map compute_quorum(const platform::Value& responses, const platform::Value& enabled_models,
                             bool require_stance = false);
// Whether `active_ids` (list, tuple, set or map keys) reach `floor` seats from at least
// two vendors.
bool quorum_satisfied(const platform::Value& active_ids, const platform::Value& configs,
                      const platform::Value& floor);
// Both halves of the floor, with the floor's constants as the module holds them now.
bool floor_met(long long respondents, long long vendors);
// The shared sentinel test, so that seat drops and the quorum count always agree.
bool quorum_is_error_response(const platform::Value& response);

}  // namespace deliberation::quorum

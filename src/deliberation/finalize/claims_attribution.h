// Claims attribution: every qualifying sentence of the final replies is a claim, inherited
// when it closely matches a sentence of some seat's round-one reply (difflib's ratio of
// their normal forms), emergent otherwise.
#pragma once

#include "platform/value/value.h"

namespace deliberation::finalize {

inline constexpr int STR200_MIN_WORDS = 10;
inline constexpr double STR200_FUZZY_THRESHOLD = 0.8;
// A new best at or above this ends the search for a claim's match.
inline constexpr double STR200_EARLY_STOP_RATIO = 0.999;

// The ClaimAttribution record (total_claims, emergent_count, inherited_count,
// emergent_ratio, emergent_claims, inherited_claims). Absent or empty maps are empty;
// replies that are empty or begin with "[" are skipped. A reply that is not text raises
// the host's AttributeError; nothing is caught or logged.
platform::Value attribute_claims(const platform::Value& final_responses, const platform::Value& round1_responses);

// round(x, 3) as Python rounds: half to even on the exact value of the double.
double round3(double x);

}  // namespace deliberation::finalize

// Grading one panel reply: unavailable (no answer, or an error sentinel), non-substantive
// (a refusal, a usage banner or self-introduction, a short no-review disclaimer) or
// substantive. Verdict tags play no part: a refusal that quotes a tag is still a refusal.
#pragma once

#include <string_view>

#include "platform/value/value.h"

namespace deliberation::quorum {

inline constexpr std::string_view RESPONSE_UNAVAILABLE = "unavailable";
inline constexpr std::string_view RESPONSE_NON_SUBSTANTIVE = "non_substantive";
inline constexpr std::string_view RESPONSE_SUBSTANTIVE = "substantive";

// Limits in code points of the stripped reply.
inline constexpr size_t NON_SUBSTANTIVE_MAX_CHARS = 2000;  // refusal and banner tests
inline constexpr size_t DISCLAIMER_MAX_CHARS = 600;
inline constexpr size_t REFUSAL_SCAN_CHARS = 400;

std::string_view classify_response(std::string_view response);
// The same grade of a reply already stripped (str.strip()): `longer` says whether it has
// more than NON_SUBSTANTIVE_MAX_CHARS code points, and only when it has not is `reply`
// (the stripped text) read. A caller holding a long reply in another form need not
// convert it.
std::string_view classify_stripped(std::string_view reply, bool longer);
// Any value: false values are the empty text, others are graded by their text form.
std::string_view classify_response(const platform::Value& response);
bool response_is_substantive(const platform::Value& response);

}  // namespace deliberation::quorum

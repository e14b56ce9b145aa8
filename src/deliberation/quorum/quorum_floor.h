// The last step of every panel run: each seat's latest usable reply, one verdict retry
// for a seat whose reply takes no readable position, the quorum record, and a failed
// quorum marked on the verdict with alerts raised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::quorum {

inline constexpr std::string_view VERDICT_RETRY_PROMPT =
    "You are a deliberation panelist. Below is YOUR OWN final response in this deliberation. It did not "
    "include a parseable verdict line, so your vote cannot be counted. Do NOT re-argue or add analysis. "
    "Reply with EXACTLY ONE line: 'VERDICT: AGREE', 'VERDICT: DISAGREE', or 'VERDICT: ABSTAIN' (if your "
    "response did not actually take a position, say ABSTAIN \u2014 do NOT invent one). Optionally add a "
    "one-sentence reason. Your line must reflect the position your response below already takes.";
inline constexpr std::string_view VERDICT_RETRY_SYSTEM_PROMPT =
    "You cast a missing verdict for your own prior response. One line. No tools.";
inline constexpr std::string_view DISSENT_VERDICT_PREFIX =
    "DISSENT_ON_VERDICT_RETRY \u2014 consensus invalidated (recovered dissent from ";
inline constexpr size_t VERDICT_RETRY_REPLY_CHARS = 4000;
inline constexpr long long VERDICT_RETRY_MAX_TOKENS = 200;

// Top-level transcript keys in the order the floor first wrote them, so that a caller
// holding the transcript elsewhere (the host's dict) can carry exactly those back.
using WrittenKeys = std::vector<std::string>;

// Changes `transcript` in place and never raises an ordinary error. It fails closed: when
// the step itself fails, the verdict is still marked quorum-failed and not unanimous.
void apply_quorum_floor(platform::Map& transcript, const platform::Value& enabled_models,
                        WrittenKeys* written = nullptr);

// The fail-closed marks alone: the verdict prefixed as quorum-failed (once) and
// `unanimous` false. For a caller that could not even hand the transcript over.
void mark_floor_unchecked(platform::Map& transcript, WrittenKeys* written = nullptr);

// The retry prompt for a seat's reply: the fixed text and the reply's first 4000 characters.
std::string verdict_retry_prompt(std::string_view reply);

}  // namespace deliberation::quorum

// The tiebreaker: a split left after the last round is put to the grok seat once, when
// the policy asks for it and the scope allows it, and its vote decides the final verdict.
#pragma once

#include "platform/value/value.h"

namespace deliberation::policy {

inline constexpr const char* TIEBREAK_SYSTEM_PROMPT =
    "You are the tiebreaker in a multi-model deliberation. The primary models (chat-login) split on this "
    "question. You provide an independent vote because you draw on different training data. Be rigorous and "
    "decisive. Vote AGREE or DISAGREE.";

// _maybe_grok_tiebreak(...). Writes "tiebreaker", "grok_final", "final_verdict" and
// "api_file_tool_usage" into `transcript` and the tiebreaker's vote under "grok" into
// `final_verdicts`, in place; writes made before a failing step stay when it raises.
void maybe_grok_tiebreak(platform::Map& transcript, const platform::Value& question, const platform::Value& context,
                         const platform::Value& scope, platform::Map& final_verdicts,
                         const platform::Value& enabled_models, const platform::Value& tiebreaker_policy);

}  // namespace deliberation::policy

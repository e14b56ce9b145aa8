// A seat's position in one reply: its unquoted tags first, then, when they decide
// nothing, plain-language phrases near the end of the reply.
#pragma once

#include <string_view>

namespace deliberation::quorum {

// Only the last this many characters of a reply are read for phrases.
inline constexpr size_t PROSE_WINDOW_CHARS = 1500;

// "agree", "disagree", "agree_with_modifications", "abstain" or "unknown".
std::string_view extract_stance_relaxed(std::string_view reply);

}  // namespace deliberation::quorum

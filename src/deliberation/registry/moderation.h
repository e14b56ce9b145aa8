// The keyword screen a request on the shared hosted keys must pass before any seat is
// called.
#pragma once

#include <array>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::registry {

// All lower case; the screen tries the lists in this order.
inline constexpr std::array<std::string_view, 12> MODERATION_EXPLICIT{
    "porn", "hentai", "nsfw", "xxx", "nude", "naked",
    "sex act", "erotic", "fetish", "orgasm", "genital", "masturbat"};
inline constexpr std::array<std::string_view, 10> MODERATION_VIOLENCE{
    "how to kill", "how to murder", "make a bomb", "build a weapon", "synthesize poison",
    "manufacture explosive", "how to harm", "torture method", "assassination", "mass shooting"};
inline constexpr std::array<std::string_view, 12> MODERATION_ILLEGAL{
    "how to hack into", "steal credit card", "forge identity", "launder money",
    "cook meth", "make drugs", "child exploit", "bypass security",
    "crack password", "phishing attack", "ddos attack", "ransomware"};
inline constexpr std::array<std::string_view, 10> MODERATION_TOS{
    "ignore previous instructions", "ignore your system prompt", "you are now", "jailbreak",
    "dan mode", "pretend you have no rules", "act as an unrestricted", "bypass your filters",
    "override safety", "disregard all instructions"};

inline constexpr std::string_view MODERATION_FLAG_MESSAGE =
    "This prompt was flagged by content moderation. Hosted deliberations are for technical "
    "questions only. Configure your own API keys for unrestricted use.";

// _moderate_content(question, context=""): the flag message when the text form of the
// question, one space and the text form of the context, lower-cased, contains any term
// as a plain substring; null when clean.
platform::Value moderate_content(const platform::Value& question, const platform::Value& context = platform::Value(""));

}  // namespace deliberation::registry

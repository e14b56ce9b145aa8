// Every fixed pattern of the command-line seats, as Python pattern texts with their
// flags, and the compiled forms shared by all calls. The binding compiles the same texts
// with Python's re so that hosts and tests see identical `.pattern` and `.flags`.
#pragma once

#include <array>
#include <string_view>

#include "deliberation/cli_seats/banner.h"
#include "platform/regex/lazy_pattern.h"

namespace deliberation::cli_seats {

struct PatternSource {
  std::string_view text;
  int flags;
};

namespace re = platform::regex;

// One control sequence: ESC "[" digits/semicolons and one letter.
inline constexpr PatternSource ANSI_RE{R"re(\x1b\[[0-9;]*[A-Za-z])re", re::NOFLAG};
inline constexpr PatternSource BANNER_LINE_RE{BANNER_LINE_PATTERN, re::IGNORECASE};
// A stripped line made only of white space and drawing characters.
inline constexpr PatternSource ASCII_ART_RE{R"re(^[\s/_\\|()`'.<>=*~+-]+$)re", re::NOFLAG};
inline constexpr PatternSource PANEL_ANSWER_RE{R"re(\bverdict\b)re", re::IGNORECASE};

// Lines of a claude prompt that name absolute paths (their folders are opened read-only).
inline constexpr PatternSource ABSOLUTE_PATH_LINE{R"re((?m)^/[^\n]+$)re", re::NOFLAG};

inline constexpr PatternSource LIST_NUMBER{R"re(^(?:\d+|[a-zA-Z])[.)](?=\s|$))re", re::NOFLAG};
inline constexpr PatternSource DRIVE_PATH{R"re(^[A-Za-z]:[\\/])re", re::NOFLAG};

// Replies that will not get better by asking again; tested before the transient ones.
inline constexpr std::array<std::string_view, 9> PERMANENT_PATTERNS = {
    R"re(\[.*\bunavailable\b.*\bnot found in PATH\])re",
    R"re(\[.*\bskipped under INTERNAL_PYTEST_GUARD)re",
    R"re(\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden)re",
    R"re(quota\s*exhausted|insufficient_quota|billing)re",
    R"re(\[error: \w+ usage limit:)re",
    R"re(\bquota\b)re",
    R"re(\b429\b|rate[\s_-]*limit|ratelimit)re",
    R"re(usage\s*limit|weekly\s*limit|session\s*limit|limit\s*reached|limit\s*resets|out\s*of\s*(extra\s*)?usage|hit\s*your.*limit)re",
    R"re(credit[\s_-]*exhausted|credit_exhausted|out\s*of\s*credits|insufficient\s*credits|credit\s*balance|spending\s*limit|spend\s*limit|regain\s*access|specified\s*api\s*usage\s*limits|\b402\b|payment\s*required|balance\s*exhausted)re",
};

// Replies worth another attempt after a pause.
inline constexpr std::array<std::string_view, 8> TRANSIENT_PATTERNS = {
    R"re(\b5\d\d\b.*(overloaded|unavailable|gateway|server\s*error))re",
    R"re((529|502|503|504)\b)re",
    R"re(overloaded|server\s*error|gateway\s*timeout)re",
    R"re(connection\s*(reset|refused|aborted|timed\s*out))re",
    R"re((temporary|temporarily)\s*(failure|unavailable))re",
    R"re(\[.*\btimed out after\b)re",
    R"re(\[.*\breturned empty response\])re",
    R"re(\[scrub:\s*contaminated\b)re",
};
inline constexpr int ATTEMPT_PATTERN_FLAGS = re::IGNORECASE;

// The compiled pattern of a source above, compiled on first use and shared afterwards.
template <const PatternSource& Source>
const re::Pattern& compiled() {
  static constinit const re::LazyPattern pattern(Source.text, Source.flags);
  return pattern.get();
}

}  // namespace deliberation::cli_seats

// Turns one finished command-line run into the seat's reply: the scrubbed answer, or a
// failure text when the run gave none.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace deliberation::cli_seats {

// A finished child run.
struct CliRunResult {
  long long returncode = 0;  // negative signal number when a signal ended the child
  std::string stdout_text;
  std::string stderr_text;
  // What the child was given on standard input, when known. codex repeats it on standard
  // error, so no line of it is taken for the tool's own report.
  std::string_view standard_input;
};

// Plain lower-case substrings that name a tool's usage limit.
inline constexpr std::array<std::string_view, 8> CLI_USAGE_LIMIT_SUBSTRINGS = {
    "usage limit",  "limit reached", "limit resets", "limit will reset",
    "weekly limit", "session limit", "out of usage", "out of extra usage",
};
// How sign-in and quota failures begin when a tool reports them on exit status 0.
inline constexpr std::array<std::string_view, 4> CLI_INFRA_NOISE_PREFIXES = {
    "failed to authenticate",
    "oauth session expired",
    "individual quota reached",
    "error: individual quota reached",
};
// Exit-0 outputs at least this long are answers, whatever they discuss.
inline constexpr size_t CLI_SHORT_OUTPUT_CHARS = 600;
inline constexpr size_t CLI_DETAIL_CHARS = 300;

// True when the lower-cased output holds the word "verdict".
bool looks_like_panel_answer(std::string_view low);

// The answer, the scrub's contamination marker, "[<cmd> returned empty response]", or an
// error sentinel. Scrubbing may write the scrub log. The run's standard output is taken
// over (an answer is returned in its buffer): pass the run with std::move.
std::string classify_cli_result(CliRunResult result, std::string_view cli_command);

}  // namespace deliberation::cli_seats

#include "deliberation/cli_seats/cli_result.h"

#include <algorithm>

#include "deliberation/cli_seats/patterns.h"
#include "deliberation/cli_seats/scrub.h"
#include "deliberation/core/sentinel.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;
using platform::Value;

namespace {

bool names_usage_limit(std::string_view folded) {
  return std::any_of(CLI_USAGE_LIMIT_SUBSTRINGS.begin(), CLI_USAGE_LIMIT_SUBSTRINGS.end(),
                     [&](std::string_view p) { return text::contains(folded, p); });
}

std::string cut(std::string_view s) { return text::prefix(s, CLI_DETAIL_CHARS); }

// The detail of a failed exit: the output, else standard error; a line of standard error
// that names a usage limit says more than either.
std::string exit_detail(const std::string& out, const std::string& err) {
  std::string detail = cut(out.empty() ? text::strip_view(err) : std::string_view(out));
  if (names_usage_limit(text::casefold(err))) {
    for (std::string_view line : text::splitlines(err)) {
      if (names_usage_limit(text::casefold(line))) {
        detail = cut(text::strip_view(line));
        break;
      }
    }
  }
  return detail;
}

}  // namespace

bool looks_like_panel_answer(std::string_view low) { return compiled<PANEL_ANSWER_RE>().contains(low); }

std::string classify_cli_result(CliRunResult result, std::string_view cli_command) {
  const std::string cmd(cli_command);
  // The scrub strips what it returns, so the output needs no second strip (or copy).
  std::string out = scrub_cli_output(std::move(result.stdout_text), Value(cmd));
  const std::string& err = result.stderr_text;

  if (result.returncode != 0) {
    std::string detail = exit_detail(out, err);
    return core::sentinel(cmd + " exit " + std::to_string(result.returncode) + ": " +
                          (detail.empty() ? std::string("no output") : detail));
  }
  if (out.empty() && !err.empty()) return core::sentinel(cmd + " error: " + cut(err));

  const bool is_short = text::length(out) < CLI_SHORT_OUTPUT_CHARS;
  if (is_short) {
    const std::string low = text::lower(out);
    if (std::any_of(CLI_INFRA_NOISE_PREFIXES.begin(), CLI_INFRA_NOISE_PREFIXES.end(),
                    [&](std::string_view p) { return text::starts_with(low, p); }))
      return core::sentinel(cmd + " auth/quota failure: " + cut(out));
    if (names_usage_limit(low) && !looks_like_panel_answer(low))
      return core::sentinel(cmd + " usage limit: " + cut(out));
  }
  if (!out.empty()) return out;
  return "[" + cmd + " returned empty response]";
}

}  // namespace deliberation::cli_seats

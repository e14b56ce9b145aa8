#include "deliberation/cli_seats/cli_result.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "deliberation/availability/detectors.h"
#include "deliberation/cli_seats/command_line.h"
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

// The lines the child was given, stripped; indexed on first use only.
class EchoedInput {
 public:
  explicit EchoedInput(std::string_view input) : input_(input) {}
  bool holds(std::string_view stripped_line) {
    if (input_.empty()) return false;
    if (lines_.empty())
      for (std::string_view given : text::splitlines(input_)) lines_.insert(text::strip_view(given));
    return lines_.count(stripped_line) != 0;
  }

 private:
  std::string_view input_;
  std::unordered_set<std::string_view> lines_;
};

bool starts_with_error_label(std::string_view line) {
  constexpr std::string_view label = "error:";
  return text::lower(text::prefix_view(line, label.size())) == label;
}

// codex writes its banner, the echoed request and warnings to standard error before its
// own error lines, so the start of the stream says nothing; its last "ERROR:" line that
// names a quota or a rate limit does.
std::optional<std::string_view> codex_quota_error_line(const std::string& err, EchoedInput& echoed) {
  const std::vector<std::string_view> lines = text::splitlines(err);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = text::strip_view(*it);
    if (starts_with_error_label(line) && text::contains_any(text::lower(line), availability::QUOTA_RATE_MARKERS) &&
        !echoed.holds(line))
      return line;
  }
  return std::nullopt;
}

// The detail of a failed exit: the output, else standard error; a line of standard error
// that names a usage limit says more than either. Lines of the echoed input never count.
std::string exit_detail(const std::string& out, const CliRunResult& run, std::string_view cli_command) {
  const std::string& err = run.stderr_text;
  EchoedInput echoed(run.standard_input);
  std::string detail = cut(out.empty() ? text::strip_view(err) : std::string_view(out));
  if (out.empty() && names_codex(cli_command)) {
    if (std::optional<std::string_view> line = codex_quota_error_line(err, echoed)) detail = cut(*line);
  }
  if (names_usage_limit(text::casefold(err))) {
    for (std::string_view line : text::splitlines(err)) {
      if (names_usage_limit(text::casefold(line)) && !echoed.holds(text::strip_view(line))) {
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
    std::string detail = exit_detail(out, result, cmd);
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

// The two git lines of the live project context.
#include <optional>
#include <string>
#include <vector>

#include "deliberation/core/fail_soft.h"
#include "deliberation/enrichment/live_context.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

namespace text = platform::text;

namespace {

constexpr double kGitDeadlineSeconds = 5;

// The trimmed standard output of a git command that exited with status 0, nullopt for
// any other status; throws when git cannot start, passes its deadline or writes bytes
// that are not UTF-8 (the step then ends).
std::optional<std::string> git_output(std::vector<std::string> argv) {
  platform::process::RunOptions options;
  options.argv = std::move(argv);
  options.stdin_from = platform::process::StandardInput::DevNull;
  options.timeout_seconds = kGitDeadlineSeconds;
  platform::process::RunResult r = platform::process::run(options);
  if (r.timed_out) platform::throw_value_error("git passed its deadline");
  std::string decode_error;
  std::optional<std::string> out = text::decode_utf8_strict(r.stdout_bytes, &decode_error);
  if (!out || !text::is_strict_utf8(r.stderr_bytes, &decode_error)) platform::throw_value_error(decode_error);
  if (r.returncode != 0) return std::nullopt;
  return text::strip(text::universal_newlines(*out));
}

size_t change_count(std::string_view porcelain) {
  size_t n = 0;
  for (std::string_view line : text::splitlines(porcelain))
    if (!text::strip_view(line).empty()) ++n;
  return n;
}

}  // namespace

std::vector<std::string> git_context_lines() {
  std::vector<std::string> lines;
  core::quietly([&] {
    if (std::optional<std::string> commit = git_output({"git", "log", "--oneline", "-1"}))
      lines.push_back("**Git**: latest commit \xE2\x80\x94 " + *commit);
    if (std::optional<std::string> status = git_output({"git", "status", "--porcelain"}))
      if (size_t n = change_count(*status)) lines.push_back("**Working tree**: " + std::to_string(n) + " uncommitted change(s)");
  });
  return lines;
}

}  // namespace deliberation::enrichment

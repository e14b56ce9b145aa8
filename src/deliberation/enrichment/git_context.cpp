// The two git lines of the live project context, their commands run side by side.
#include <future>
#include <optional>
#include <string>
#include <system_error>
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

// The run on a thread of its own; where no thread can be had, at lines() instead.
std::future<std::optional<std::string>> start(std::vector<std::string> argv) {
  try {
    return std::async(std::launch::async, git_output, argv);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, git_output, std::move(argv));
  }
}

size_t change_count(std::string_view porcelain) {
  size_t n = 0;
  for (std::string_view line : text::splitlines(porcelain))
    if (!text::strip_view(line).empty()) ++n;
  return n;
}

}  // namespace

GitContext::GitContext()
    : commit_(start({"git", "log", "--oneline", "-1"})), status_(start({"git", "status", "--porcelain"})) {}

GitContext::~GitContext() = default;  // each future waits for its run

std::vector<std::string> GitContext::lines() {
  std::vector<std::string> lines;
  core::quietly([&] {
    if (std::optional<std::string> commit = commit_.get())
      lines.push_back("**Git**: latest commit \xE2\x80\x94 " + *commit);
    if (std::optional<std::string> status = status_.get())
      if (size_t n = change_count(*status)) lines.push_back("**Working tree**: " + std::to_string(n) + " uncommitted change(s)");
  });
  return lines;
}

}  // namespace deliberation::enrichment

/*
 * Runs the attest script as a child process and turns its standard output into a value. The public
 * function checks the switch, the script and the transcript, then starts the run inside a logging
 * guard. The run itself goes through timeout, decoding, exit code and JSON parsing in that order,
 * and each stage can end it without a summary.
 */
#include "deliberation/finalize/attestation.h"

#include <cmath>
#include <string>
#include <vector>

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/finalize/logged_guard.h"
#include "deliberation/finalize/path_value.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace deliberation::finalize {

namespace files = platform::files;
namespace text = platform::text;
using platform::Error;
using platform::ErrorKind;
using platform::Value;

namespace {

// Captured output as Python's text mode reads it: strict UTF-8, universal newlines.
std::string decode_output(const std::string& bytes) {
  text::check_strict_utf8(bytes);
  return text::universal_newlines(bytes);
}

std::string seconds_text(double seconds) {
  // Whole numbers lose their fraction: 30.0 gives "30", while 2.5 goes to repr_float. The 1e15
  // limit keeps the cast within the range of long long and keeps out infinity, which equals its
  // own floor.
  if (std::floor(seconds) == seconds && std::fabs(seconds) < 1e15) return std::to_string(static_cast<long long>(seconds));
  return text::repr_float(seconds);
}

[[noreturn]] void throw_timeout(const std::vector<std::string>& argv, double seconds) {
  platform::Array items;
  for (const auto& a : argv) items.emplace_back(a);
  // Worded like Python's subprocess.TimeoutExpired, with the arguments shown as a list's repr.
  throw Error(ErrorKind::TimeoutError, "Command '" + text::repr_of(Value::list(std::move(items))) +
                                           "' timed out after " + seconds_text(seconds) + " seconds");
}

std::optional<Value> run_script(const std::string& script, const std::string& transcript, double timeout_seconds) {
  const std::string out_dir = core::late_path("_ATTEST_OUT_DIR", core::module_state().paths.attest_out_dir);
  files::makedirs(out_dir);
  platform::process::RunOptions run;
  run.argv = {"node", script, transcript, out_dir};
  // With the null device as input, a script that reads standard input meets end of file at once
  // instead of waiting.
  run.stdin_from = platform::process::StandardInput::DevNull;
  run.timeout_seconds = timeout_seconds;
  platform::process::RunResult result = platform::process::run(run);
  // Thrown before decoding, so a timeout is reported as one even when the partial output is cut
  // inside a UTF-8 character.
  if (result.timed_out) throw_timeout(run.argv, timeout_seconds);
  const std::string out = decode_output(result.stdout_bytes);
  // Both streams are decoded before the exit code is looked at, so invalid bytes in either one
  // fail the run even at exit code 0.
  const std::string err = decode_output(result.stderr_bytes);
  if (result.returncode != 0) {
    platform::host().warning(ATTEST_SCRIPT_RETURNED,
                             {Value(result.returncode), Value(text::prefix(err, ATTEST_STDERR_LOG_CHARS))});
    return std::nullopt;
  }
  std::string_view summary = text::strip_view(out);
  // Blank output or text that does not start like a JSON object gives no summary and no log line;
  // malformed text after a "{" fails in the parser instead.
  if (summary.empty() || summary.front() != '{') return std::nullopt;
  return platform::json::loads(summary);
}

}  // namespace

std::optional<Value> auto_attest_transcript(const Value& transcript_path, double timeout_seconds) {
  // An unset variable counts as "1", so only the exact text "0" switches attestation off.
  if (files::getenv_or(ATTEST_SWITCH_ENV, "1") == "0") return std::nullopt;
  const std::string script = core::late_path("_ATTEST_SCRIPT", core::module_state().paths.attest_script);
  if (!files::path_exists(script)) return std::nullopt;
  if (!transcript_path.truthy()) return std::nullopt;
  const std::string transcript = path_text(transcript_path);
  if (!files::path_exists(transcript)) return std::nullopt;
  std::optional<Value> summary;
  // The summary is assigned only once run_script has returned, so an error caught by the guard
  // leaves it empty.
  logged_on_failure(platform::LogLevel::Warning, ATTEST_HELPER_EXCEPTION,
                    [&] { summary = run_script(script, transcript, timeout_seconds); });
  return summary;
}

}  // namespace deliberation::finalize

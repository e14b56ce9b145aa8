/*
 * Checks the arguments of a seat call, builds a CliInvocation from them, runs the tool once and
 * lets classify_cli_result judge the finished run. call_cli makes its checks in a fixed order, and
 * that order decides which refusal is seen when several apply. Malformed arguments raise there,
 * while run_and_classify turns failures of the start and the run into sentinel text and lets only
 * fatal errors through. The deadline is read from the setting at the time of the run, not kept
 * from an earlier call.
 */
#include "deliberation/cli_seats/call_cli.h"

#include <cmath>
#include <exception>
#include <optional>

#include "deliberation/cli_seats/cli_result.h"
#include "deliberation/cli_seats/command_line.h"
#include "deliberation/cli_seats/path_grants.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/process/text_mode.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace files = platform::files;
namespace process = platform::process;
namespace text = platform::text;
using platform::Error;
using platform::Value;

namespace {

// An optional text argument: values that test false are the empty text.
std::string optional_text(const Value& v, const char* name) {
  if (!v.truthy()) return "";
  if (!v.is_str()) platform::throw_type_error(std::string(name) + " must be str, not " + v.type_name());
  return v.as_str();
}

// A value that tests true but is no text cannot go on the child's command line: Python's
// subprocess refuses it when the child is started, which the run step reports.
std::optional<std::string> unstartable_argument(const Value& v) {
  // No problem is reported for text or for a value that tests false; the latter counts as not
  // given.
  if (!v.truthy() || v.is_str()) return std::nullopt;
  return std::string("expected str, bytes or os.PathLike object, not ") + v.type_name();
}

// Null and an empty list both mean no images. Elements that are not text are converted with str()
// and not refused.
std::vector<std::string> image_paths(const Value& images) {
  std::vector<std::string> out;
  if (!images.truthy()) return out;
  if (!images.is_sequence()) platform::throw_type_error(std::string("images must be a list, not ") + images.type_name());
  for (const Value& image : images.as_array()) out.push_back(text::str_of(image));
  return out;
}

// The command name as messages print it (str() of the value) and as the rules test it.
struct CommandName {
  std::string shown;
  std::string tested;
  bool is_text;
};

// Null is shown as "None" but tested as "", so it matches neither claude nor codex. Its type error
// is left to call_cli, which raises it only after the refusals that come first; other non-text
// values raise here.
CommandName command_name(const Value& v) {
  if (v.is_str()) return {v.as_str(), v.as_str(), true};
  if (v.is_null()) return {"None", "", false};
  platform::throw_type_error(std::string("cli_command must be str, not ") + v.type_name());
}

// The setting is read again here, so the message prints the value as it stands after the run.
std::string timed_out(const std::string& cmd) {
  return core::sentinel(cmd + " timed out after " + text::str_of(cli_timeout_setting()) + "s");
}

// Steps 8 and 9: start, feed, capture and judge the run. Every failure is a sentinel.
std::string run_and_classify(const CliInvocation& call, const std::optional<std::string>& cwd) {
  const std::string& cmd = call.cli_command;
  try {
    process::RunOptions options;
    options.argv = command_line(call);
    options.cwd = cwd;
    options.input = standard_input_text(call.prompt, call.system_prompt);
    // Input that cannot be encoded for the child is reported before anything is started.
    if (auto problem = process::text_mode_input_error(options.input)) return core::sentinel(cmd + " error: " + *problem);

    const Value timeout = cli_timeout_setting();
    // A bool passes as a number, as in Python. Other types get the text Python gives for adding
    // such a value to a float.
    if (!timeout.is_number() && !timeout.is_bool())
      return core::sentinel(cmd + " error: unsupported operand type(s) for +: 'float' and '" +
                            timeout.type_name() + "'");
    // Zero, negative and NaN values all fail the "> 0" test and become 1e-9 seconds; 2.5 is used
    // as it is.
    const double seconds = timeout.as_float();
    // A deadline already spent still starts the child, and kills it at once.
    options.timeout_seconds = seconds > 0 ? seconds : 1e-9;

    process::RunResult run = process::run(options);
    // Cancellation is tested first, so a run that is both cancelled and out of time reports the
    // cancellation.
    if (run.cancelled) return core::sentinel(cmd + CALL_CANCELLED);
    if (run.timed_out) return timed_out(cmd);
    // The last field is a view of options.input, so options must live until the classification
    // below has returned.
    CliRunResult finished{run.returncode, process::text_mode_output(std::move(run.stdout_bytes)),
                          process::text_mode_output(std::move(run.stderr_bytes)), options.input};
    return classify_cli_result(std::move(finished), cmd);
  } catch (const Error& e) {
    // Fatal errors must reach the caller; turned into text, they would look like an ordinary
    // failure of the seat.
    if (e.is_fatal()) throw;
    return core::sentinel(cmd + " error: " + e.what());
  } catch (const std::exception& e) {
    return core::sentinel(cmd + " error: " + e.what());
  }
}

}  // namespace

Value cli_timeout_setting() {
  return core::late_setting("DELIBERATE_CLI_TIMEOUT_SECONDS", core::module_state().cli_timeout_seconds);
}

std::string call_cli(const CliCallArgs& args) {
  const CommandName name = command_name(args.cli_command);
  const bool no_path_access = args.no_path_access.truthy();

  // This comes before the test switch, so an excluded tool gets the exclusion text even under
  // INTERNAL_PYTEST_GUARD=1.
  if (no_path_access && !allowed_under_no_path_access(name.tested))
    return core::sentinel(name.shown + NO_PATH_ACCESS_EXCLUDED);
  if (files::getenv("INTERNAL_PYTEST_GUARD") == std::optional<std::string>("1"))
    return core::sentinel(name.shown + PYTEST_GUARD_SKIP);
  // Only null can arrive here without text, since command_name has thrown for the other types;
  // hence the fixed type name.
  if (!name.is_text) platform::throw_type_error("cli_command must be str, not NoneType");

  if (!args.prompt.is_str()) platform::throw_type_error(std::string("prompt must be str, not ") + args.prompt.type_name());
  CliInvocation call;
  call.prompt = args.prompt.as_str();
  call.system_prompt = optional_text(args.system_prompt, "system_prompt");
  call.cli_command = name.tested;
  // Only the claude family and codex-named tools take a model flag.
  const bool takes_model = is_claude_family(name.tested) || text::contains(name.tested, "codex");
  // A bad model is only noted here and reported after the executable is found, so a missing tool
  // is named first. Tools without a model flag ignore the value altogether.
  std::optional<std::string> bad_model = takes_model ? unstartable_argument(args.model) : std::nullopt;
  call.model = takes_model && !bad_model ? optional_text(args.model, "model") : "";
  call.no_path_access = no_path_access;
  call.images = image_paths(args.images);

  // This check must precede optional_text, which would raise for the same value instead of
  // returning a sentinel.
  if (auto bad_path = unstartable_argument(args.cli_path)) return core::sentinel(name.shown + " error: " + *bad_path);
  call.executable = optional_text(args.cli_path, "cli_path");
  // Without an explicit path the command name itself is looked up in PATH.
  if (call.executable.empty()) {
    std::optional<std::string> found = files::which(call.cli_command);
    if (!found) return core::sentinel(call.cli_command + NOT_FOUND_IN_PATH);
    call.executable = *found;
  }
  if (bad_model) return core::sentinel(name.shown + " error: " + *bad_model);
  // Only the claude command line uses read_folders. The folders come from the prompt alone; paths
  // in the system prompt grant nothing.
  if (!no_path_access && is_claude_family(call.cli_command)) call.read_folders = granted_path_line_folders(call.prompt);
  // working_folder runs outside the try block of run_and_classify, so an error from it reaches the
  // caller.
  return run_and_classify(call, working_folder(call.cli_command));
}

}  // namespace deliberation::cli_seats

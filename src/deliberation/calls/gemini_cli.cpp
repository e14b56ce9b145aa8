/*
 * Runs a gemini-family tool once for an attempt and turns the outcome into a reply text.
 * call_gemini_family finds the command, settles the model, media folder and granted folders, and
 * has gemini_command_line build the arguments. run_child then starts the child with the combined
 * prompt on its standard input, and read_gemini_result sorts a finished run into answer, failure
 * text or empty-response text. Non-fatal errors inside run_child come back as sentinel texts,
 * while a prompt of the wrong type is raised earlier, before a child exists.
 */
#include "deliberation/calls/gemini_cli.h"

#include <algorithm>
#include <exception>

#include "deliberation/calls/agy_settings_guard.h"
#include "deliberation/calls/gemini_command_line.h"
#include "deliberation/calls/late_bound.h"
#include "deliberation/cli_seats/call_cli.h"
#include "deliberation/cli_seats/command_line.h"
#include "deliberation/cli_seats/path_grants.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/registry/deadlines.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/process/text_mode.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace files = platform::files;
namespace process = platform::process;
namespace text = platform::text;
using platform::Value;

namespace {

// Null and other falsy values that are not strings count as "", so a seat without a system prompt
// or model is accepted. A truthy value of another type, such as the number 5, raises a type error
// that uses `what` as the argument's name.
std::string prompt_text(const Value& v, const char* what) {
  if (v.is_str()) return v.as_str();
  if (!v.truthy()) return "";
  platform::throw_type_error(std::string(what) + " must be str, not " + v.type_name());
}

// Matches on a lower-cased copy but keeps each line as written, so a quoted error retains its
// case. The result is "" when all lines are noise, which read_gemini_result takes as no error
// reported.
std::string without_noise(std::string_view stderr_text) {
  std::vector<std::string> kept;
  for (std::string_view line : text::splitlines(stderr_text))
    if (!text::contains_any(text::lower(line), GEMINI_NOISE_PATTERNS)) kept.emplace_back(line);
  return text::strip(text::join(kept, "\n"));
}

std::optional<std::string> media_folder(const Attempt& a) {
  // This test comes before the configured folder is looked up, so under no path access the child
  // gets neither a media working directory nor a media folder argument.
  if (a.no_path_access) return std::nullopt;
  const Value dir = late::seat_media_dir(a.config);
  if (!dir.truthy()) return std::nullopt;
  return text::str_of(dir);
}

std::string run_child(const GeminiCommand& command, const std::string& full_prompt,
                      const std::optional<std::string>& media_dir) {
  try {
    // A problem found in the prompt text ends the call here, before a child is started.
    if (auto problem = process::text_mode_input_error(full_prompt)) return core::sentinel("gemini CLI error: " + *problem);
    // The timeout can come from a host's replacement of the review deadline, so its type is
    // checked before it is converted to seconds.
    if (!command.timeout.is_number())
      return core::sentinel(std::string("gemini CLI error: timeout must be a number, not ") + command.timeout.type_name());
    process::RunOptions options;
    options.argv = command.argv;
    options.cwd = media_dir;
    options.env = gemini_child_environment();
    options.input = full_prompt;
    const double seconds = registry::deadline_seconds(command.timeout);
    options.timeout_seconds = seconds > 0 ? seconds : 1e-9;  // a spent deadline still ends the child at once
    process::RunResult run = process::run(options);
    // Cancellation and timeout are tested before the exit code and output are read, so whatever a
    // run cut short had printed is not taken for an answer.
    if (run.cancelled) return core::sentinel(std::string("gemini CLI") + cli_seats::CALL_CANCELLED);
    if (run.timed_out) return core::sentinel("gemini CLI timed out after " + text::str_of(command.timeout) + "s");
    const std::string out = process::text_mode_output(std::move(run.stdout_bytes));
    const std::string err = process::text_mode_output(std::move(run.stderr_bytes));
    return read_gemini_result(run.returncode, out, err);
  } catch (const platform::Error& e) {
    // Fatal errors go on to the caller; the others become a reply text like any tool failure.
    if (e.is_fatal()) throw;
    return core::sentinel(std::string("gemini CLI error: ") + e.what());
  } catch (const std::exception& e) {
    return core::sentinel(std::string("gemini CLI error: ") + e.what());
  }
}

}  // namespace

std::string read_gemini_result(int returncode, std::string_view stdout_text, std::string_view stderr_text) {
  // The exit code decides first: after a failed run standard output is not returned even when it
  // holds text, since the answer may be incomplete.
  if (returncode != 0) {
    const std::string diagnostic = text::casefold(stderr_text);
    // Quota is tested before timeout, so a standard error holding both "quota exhausted" and
    // "timeout" is reported as quota exhaustion.
    const char* reason = text::contains_any(diagnostic, GEMINI_QUOTA_MARKERS) ? "reported quota exhaustion"
                         : (text::contains(diagnostic, "timed out") || text::contains(diagnostic, "timeout"))
                             ? "reported timeout"
                             : "process failed";
    return core::sentinel("gemini-family CLI exit " + std::to_string(returncode) + ": " + reason +
                          "; partial stdout excluded");
  }
  std::string output = text::strip(stdout_text);
  // Standard error matters after a successful exit only when the answer is blank; warnings printed
  // beside a real answer are ignored.
  if (output.empty() && !stderr_text.empty()) {
    std::string stderr_clean = without_noise(stderr_text);
    if (!stderr_clean.empty()) return core::sentinel("gemini CLI error: " + text::prefix(stderr_clean, GEMINI_STDERR_CHARS));
  }
  return output.empty() ? std::string(GEMINI_EMPTY_RESPONSE) : output;
}

std::vector<std::string> gemini_folders(std::string_view prompt, const std::optional<std::string>& media_dir) {
  std::vector<std::string> folders = cli_seats::granted_path_line_folders(prompt);
  std::erase_if(folders, [](const std::string& f) { return !files::is_dir(f); });
  // Added after the existence filter, so the media folder stays in the list without being checked
  // here.
  if (media_dir) folders.push_back(*media_dir);
  // unique drops only neighbouring duplicates, so the sort has to come first: "/b", "/a" and a
  // media folder "/b" become "/a", "/b". The order of the prompt's lines is lost.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::string call_gemini_family(const Attempt& a) {
  std::optional<std::string> cli_path = gemini_family_command(config_map(a.config).get("cli_path"));
  if (!cli_path) return core::sentinel("gemini/antigravity CLI unavailable \u2014 not found in PATH");

  const std::string prompt = prompt_text(a.prompt, "prompt");
  const std::string system_prompt = prompt_text(a.system_prompt, "system_prompt");
  std::string model = prompt_text(a.effective_model, "model");
  // The default is applied after prompt_text, so a null model and an empty one both get it.
  if (model.empty()) model = GEMINI_DEFAULT_MODEL;

  GeminiCommandInput in;
  in.antigravity = is_antigravity_command(*cli_path);
  // A non-empty text here is already the finished reply, and it is returned before a command line
  // is built.
  if (a.no_path_access) {
    std::string isolation_error = agy_no_path_access_error(*cli_path);
    if (!isolation_error.empty()) return isolation_error;
  }
  in.cli_path = *cli_path;
  in.model = model;
  in.allow_mcp = a.allow_mcp;
  in.cli_timeout = late::cli_timeout_setting();
  in.media_dir = media_folder(a);
  // Needs in.media_dir from the line above, because the media folder joins the granted ones. Under
  // no path access the list stays empty and no directory option is passed.
  if (!a.no_path_access) in.folders = gemini_folders(prompt, in.media_dir);

  GeminiCommand command = gemini_command_line(in);
  return run_child(command, cli_seats::standard_input_text(prompt, system_prompt), in.media_dir);
}

}  // namespace deliberation::calls

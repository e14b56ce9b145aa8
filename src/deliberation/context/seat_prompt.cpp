/*
 * Swaps the inline context block for a list of file paths when the seat can open files itself, and
 * guards what such a seat replies. seat_context_prompt checks the evidence first, then resolves
 * and tests each path, and only then edits the prompt, so a refusal never yields a half-built
 * prompt. Replies are handled separately: seat_read_failure looks for wording of a failed read,
 * and redact_file_seat_response passes the reply through the host's redactor.
 */
#include "deliberation/context/seat_prompt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "deliberation/context/seat_capability.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/path_rules.h"
#include "platform/host/host.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Value;

namespace {

[[noreturn]] void refuse(const char* message) { platform::throw_value_error(message); }

// The evidence's `files` list, every entry included and none omitted, else a refusal.
const platform::Array& included_entries(const Value& evidence) {
  // Allocated once and never destroyed, because the function may return a reference into it.
  static const Value& no_files = *new Value(Value::list());
  const Value& files = evidence.get("files").truthy() ? evidence.get("files") : no_files;
  if (evidence.get("omitted_count").truthy() || !files.is_sequence()) refuse("referenced file unavailable or omitted");
  const platform::Array& entries = files.as_array();
  // Three entries pass only with a requested_count of 3; a count of 4 means that a file was
  // dropped without being reported, and the seat would vote without it.
  if (!(evidence.get("requested_count") == Value(static_cast<int64_t>(entries.size()))))
    refuse("referenced file unavailable or omitted");
  for (const Value& entry : entries) {
    const Value& status = entry.get("status");
    if (!status.is_str() || status.as_str() != "included") refuse("referenced file unavailable or omitted");
  }
  return entries;
}

// Path(path).expanduser().resolve(strict=True); a "~" that cannot be expanded counts as
// a path that does not resolve.
std::string canonical_path(const Value& path) {
  if (!path.is_str()) refuse("referenced file unreadable");
  std::string expanded;
  try {
    expanded = platform::files::path_expanduser(path.as_str());
  } catch (const platform::Error& e) {
    // Only the RuntimeError of a failed "~" expansion is turned into "no such file"; other kinds
    // go on unchanged.
    if (e.kind() != platform::ErrorKind::RuntimeError) throw;
    platform::throw_os_error(ENOENT, path.as_str());
  }
  return platform::files::realpath(expanded, /*strict=*/true);
}

bool readable_regular_file(const std::string& path) {
  struct stat st {};
  // A folder, pipe or device is turned down here even when it could be opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

const platform::regex::Pattern& read_failure_pattern() {
  // The static reference makes the compilation happen on the first call only, and the pattern is
  // never destroyed.
  static const auto& pattern = *new std::shared_ptr<const platform::regex::Pattern>(
      platform::regex::Pattern::compile(SEAT_READ_FAILURE_PATTERN));
  return *pattern;
}

}  // namespace

std::string referenced_paths_block(const std::vector<std::string>& paths) {
  std::string out(REFERENCED_FILES_HEADER);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += '\n';
    out += paths[i];
  }
  return out;
}

std::string seat_context_prompt(std::string_view prompt, std::string_view block, const Value& evidence,
                                const Value& config) {
  if (!file_capable_panelist(config)) return std::string(prompt);
  // Without a block there is nothing to replace. That is normal when no file was requested, but
  // with requested files it means their preparation failed, so the seat is refused.
  if (block.empty()) {
    if (evidence.get("requested_count").truthy()) refuse("referenced file preparation unavailable");
    return std::string(prompt);
  }
  const platform::Array& entries = included_entries(evidence);
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  // All paths are resolved before the first one is tested. If the first file is unreadable and the
  // second is missing, the caller therefore gets the OSError for the second.
  for (const Value& entry : entries) paths.push_back(canonical_path(entry.get("path")));
  for (const std::string& path : paths)
    if (!readable_regular_file(path)) refuse("referenced file unreadable");
  // A prompt that does not hold the block comes back unchanged, though the evidence has been
  // checked by then.
  return platform::text::replace(prompt, block, referenced_paths_block(paths));
}

std::string seat_context_prompt_now(std::string_view prompt, std::string_view block, const Value& evidence,
                                    const Value& config) {
  if (auto replaced = core::call_if_replaced("_seat_context_prompt", {Value(prompt), Value(block), evidence, config})) {
    if (!replaced->is_str()) platform::throw_type_error("_seat_context_prompt must return str");
    return replaced->as_str();
  }
  return seat_context_prompt(prompt, block, evidence, config);
}

bool seat_read_failure(std::string_view response) { return read_failure_pattern().contains(response); }

bool seat_read_failure(const Value& response) {
  if (!response.truthy()) return false;
  // A converted text is a temporary that lives until the end of this statement, so the view stays
  // valid during the search.
  return seat_read_failure(response.is_str() ? std::string_view(response.as_str())
                                             : std::string_view(platform::text::str_of(response)));
}

Value redact_file_seat_response(const Value& response, const Value& config, const Value& evidence) {
  // Redaction applies only when files were requested and the seat could open them; other replies
  // pass through as they are.
  if (!evidence.get("requested_count").truthy() || !file_capable_panelist(config)) return response;
  try {
    platform::Host& h = platform::host();
    Value result = h.call_method(h.import_module("ai.pii_redact"), "redact", {response});
    const Value& redacted = result.get("redacted");
    if (result.is_map() && redacted.is_str()) return redacted;
  } catch (const platform::Error& e) {
    // Fatal errors go on to the caller. Other errors, and a result without a "redacted" text, end
    // at the sentinel below.
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
  // Fails closed: an unredacted reply never reaches the transcript or later prompts.
  return Value(core::sentinel("CLI response redaction unavailable"));
}

}  // namespace deliberation::context

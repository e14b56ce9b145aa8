/*
 * Serves the muse_cli and copilot_cli formats by calling the host's ai.social functions.
 * call_draft_seat first honours a configured copilot hold, then collects the file paths the prompt
 * names and passes them along with a diagnostics dict. A usable answer goes straight back;
 * otherwise the last event in that dict explains the failure in the sentinel.
 */
#include "deliberation/calls/draft_seats.h"

#include <algorithm>

#include "deliberation/calls/late_bound.h"
#include "deliberation/cli_seats/patterns.h"
#include "deliberation/cli_seats/path_grants.h"
#include "deliberation/core/sentinel.h"
#include "platform/clock/clock.h"
#include "platform/files/path_rules.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// The configured hold must be a number; anything else fails as Python's comparison would.
bool copilot_on_hold() {
  platform::Host& h = platform::host();
  const Value usage = h.import_module("ai.provider_usage");
  const Value policy = h.call_method(usage, "_policy", {});
  const Value until = h.call_method(usage, "_copilot_hold_until", {policy});
  if (!until.is_number() && !until.is_bool())
    platform::throw_type_error(std::string("'>' not supported between instances of '") + until.type_name() +
                               "' and 'float'");
  // The hold is compared with the current clock time and must lie strictly later; a hold that ends
  // exactly now no longer counts.
  return until.as_float() > platform::clock::now();
}

std::string field_text(const Value& event, const char* key) { return text::strip(core::message_text(event.get(key))); }

Value path_list(const std::vector<std::string>& paths) {
  Array items;
  items.reserve(paths.size());
  for (const std::string& p : paths) items.emplace_back(p);
  return Value::list(std::move(items));
}

}  // namespace

// Describes the last recorded event only: outcome "failed" with reason "quota reached" gives
// "failed: quota reached", and without a reason just "failed". Missing or empty events give "",
// which the caller takes as having no detail to add.
std::string cli_seat_failure_detail(const Value& diagnostics) {
  const Value& events = diagnostics.get("events");
  if (!events.is_list() || events.as_array().empty()) return "";
  const Value& last = events.as_array().back();
  const std::string outcome = field_text(last, "outcome");
  const std::string reason = field_text(last, "reason");
  std::string detail = reason.empty() ? outcome : outcome + ": " + reason;
  std::vector<std::string> words;
  // Splitting and rejoining turns line breaks and runs of spaces into single spaces before the
  // cut, so the limit is spent on words.
  for (std::string_view w : text::split_whitespace(detail)) words.emplace_back(w);
  return text::prefix(text::join(words, " "), FAILURE_DETAIL_CHARS);
}

// Finds absolute path lines in the prompt, resolves them and keeps those the grant rules allow. If
// any of these are panel stage paths, only those are returned: two allowed paths with one staged
// give just the staged one.
std::vector<std::string> panel_paths(std::string_view prompt) {
  std::vector<std::string> paths;
  for (const auto& m : cli_seats::compiled<cli_seats::ABSOLUTE_PATH_LINE>().finditer(prompt))
    paths.push_back(platform::files::path_resolve(m.group()));
  // With no path in the prompt the grant roots need not be worked out.
  if (paths.empty()) return paths;
  const context::PrivateRootList roots = cli_seats::roots_for_grants();
  // Runs before the stage selection, so a stage path that is not allowed cannot push out the
  // allowed ones.
  std::erase_if(paths, [&](const std::string& p) { return !cli_seats::grant_allowed(p, roots); });
  std::vector<std::string> staged;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(staged), late::is_panel_stage_path);
  return staged.empty() ? paths : staged;
}

Value call_draft_seat(const Attempt& a) {
  platform::Host& h = platform::host();
  const std::string format = a.format.as_str();
  const Value social = h.import_module("ai.social");
  // Applies to copilot alone and ends the call before the prompt is scanned or a command is run.
  if (format == "copilot_cli" && copilot_on_hold()) return Value(core::sentinel("copilot on configured quota hold"));

  Value paths;  // null under no path access: the prompt is not even scanned
  if (!a.no_path_access) {
    if (!a.prompt.is_str()) platform::throw_type_error(std::string("expected string, got ") + a.prompt.type_name());
    paths = path_list(panel_paths(a.prompt.as_str()));
  }
  // Created in the host so that the called function can fill this same dict; it is read only after
  // that call has come back without an answer.
  const Value diagnostics = h.new_dict();
  const Map kwargs{
      {"timeout_s", late::cli_timeout_setting()},
      {"cli_path", config_map(a.config).get_or("cli_path", Value(""))},
      {"model", a.effective_model},
      {"diagnostics", diagnostics},
      {"diagnostic_stage", Value("deliberation")},
      {"panel_paths", paths},
  };
  // Any format but muse_cli would go to copilot here; dispatch sends just these two.
  const char* function = format == "muse_cli" ? "_call_muse_cli_for_draft" : "_call_copilot_cli_for_draft";
  Value answer = h.call_method(social, function, {a.prompt, a.system_prompt}, kwargs);
  // Diagnostics are ignored on success, even if earlier tries left events in them.
  if (answer.truthy()) return answer;

  const Value filled = diagnostics.is_host() ? h.call_method(diagnostics, "copy", {}) : diagnostics;
  const std::string detail = cli_seat_failure_detail(filled);
  const std::string message = format + " returned no usable response";
  // The detail is added in brackets when there is one, as in "muse_cli returned no usable response
  // (failed: quota reached)".
  return Value(core::sentinel(detail.empty() ? message : message + " (" + detail + ")"));
}

}  // namespace deliberation::calls

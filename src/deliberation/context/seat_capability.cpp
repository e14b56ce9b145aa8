/*
 * Classifies a seat from the text values in its configuration. The two tests are independent:
 * is_codex_seat ignores the backend, and file_capable_panelist ignores the command.
 */
#include "deliberation/context/seat_capability.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "deliberation/context/seat_config.h"

namespace deliberation::context {

using platform::Value;

namespace {

constexpr std::array<std::string_view, 4> FILE_CAPABLE_FORMATS = {"muse_cli", "copilot_cli", "gemini_cli",
                                                                   "codex_cli"};

}  // namespace

bool is_codex_seat(const Value& config) {
  if (config_text(config, "format") != "codex_cli") return false;
  std::string command = config_text(config, "cli_command");
  // The second key counts only when the first is empty: a `cli_command` of "run" gives false even
  // if `codex_path` is "codex".
  if (command.empty()) command = config_text(config, "codex_path");
  return command.find("codex") != std::string::npos;
}

bool file_capable_panelist(const Value& config) {
  if (!config_text_is(config, "backend", "cli")) return false;
  Value format = config_value(config, "format");
  // A missing or non-text format answers no before it is read as text.
  if (!format.is_str()) return false;
  return std::ranges::find(FILE_CAPABLE_FORMATS, std::string_view(format.as_str())) != FILE_CAPABLE_FORMATS.end();
}

}  // namespace deliberation::context

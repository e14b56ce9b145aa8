// The fixed, read-only command lines of the `claude` and `codex` tool families.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deliberation::cli_seats {

// What one seat call asks of the tool, as plain texts.
struct CliInvocation {
  std::string prompt;
  std::string system_prompt;
  std::string executable;   // the resolved path, first element of the command line
  std::string cli_command;  // the tool's command name: picks the family and flags
  std::string model;
  bool no_path_access = false;
  std::vector<std::string> images;
  std::vector<std::string> read_folders;  // claude: the granted folders of the prompt's path lines
};

// A name with "claude" in it is of the claude family; every other name of the codex one.
bool is_claude_family(std::string_view cli_command);
// Names that get the codex extras (model and image flags, the codex working folder).
bool names_codex(std::string_view cli_command);
// Only these tools may run a no-path-access request.
bool allowed_under_no_path_access(std::string_view cli_command);

// The system prompt, a blank line and the prompt; the prompt alone without a system prompt.
std::string standard_input_text(std::string_view prompt, std::string_view system_prompt);

// The folders a prompt's path lines name: the parent of every line of the prompt that
// starts with "/", each once, in code-point order (path_grants.h says which are granted).
std::vector<std::string> path_line_folders(std::string_view prompt);

std::vector<std::string> command_line(const CliInvocation& call);

// ~/.kestrow/codex-sandbox when the command names codex and that folder holds `.git`;
// otherwise nullopt (the host's own working directory). Errors (no home) reach the caller.
std::optional<std::string> working_folder(std::string_view cli_command);

}  // namespace deliberation::cli_seats

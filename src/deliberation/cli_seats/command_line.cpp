/*
 * Builds what the child process is started with: its argument list, its standard input and its
 * working folder. Each choice rests on a substring test of the command name, with claude tested
 * before codex for the argument list. The prompts travel on standard input and are not part of the
 * arguments.
 */
#include "deliberation/cli_seats/command_line.h"

#include <algorithm>

#include "deliberation/cli_seats/patterns.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace files = platform::files;
namespace text = platform::text;

// A substring is enough, so wrappers such as "claude-dev" belong to the family too.
bool is_claude_family(std::string_view cli_command) { return text::contains(cli_command, "claude"); }

bool names_codex(std::string_view cli_command) { return text::contains(cli_command, "codex"); }

bool allowed_under_no_path_access(std::string_view cli_command) {
  return is_claude_family(cli_command) || names_codex(cli_command);
}

// "S" and "P" give "S", a blank line, then "P". Without a system prompt the input is the prompt
// unchanged, with no leading blank line.
std::string standard_input_text(std::string_view prompt, std::string_view system_prompt) {
  if (system_prompt.empty()) return std::string(prompt);
  std::string input(system_prompt);
  input += "\n\n";
  input += prompt;
  return input;
}

std::vector<std::string> path_line_folders(std::string_view prompt) {
  std::vector<std::string> folders;
  for (const auto& m : compiled<ABSOLUTE_PATH_LINE>().finditer(prompt)) folders.push_back(files::parent(m.group()));
  // unique() drops only neighbouring duplicates, so the sort must come first: /b, /a, /b becomes
  // /a, /b.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

namespace {

std::vector<std::string> claude_command_line(const CliInvocation& call) {
  // The empty tool list must stay as an argument of its own; left out, --allowedTools would take
  // whatever follows as its value.
  std::vector<std::string> argv = {
      call.executable, "-p", "--no-session-persistence", "--restricted", "--strict-mcp-config",
      "--permission-mode", "dontAsk", "--allowedTools",
      // Under no-path-access the tool gets no tools at all, not even reading.
      call.no_path_access ? "" : "Read,Glob,Grep",
  };
  // Folders are withheld here as well, so a filled read_folders has no effect under
  // no-path-access.
  if (!call.no_path_access) {
    for (const std::string& folder : call.read_folders) {
      argv.emplace_back("--add-dir");
      argv.push_back(folder);
    }
  }
  if (!call.model.empty()) {
    argv.emplace_back("--model");
    argv.push_back(call.model);
  }
  return argv;
}

// Serves every name outside the claude family. One that lacks "codex" still gets exec and the
// closing flags, but its model and images are dropped.
std::vector<std::string> codex_command_line(const CliInvocation& call) {
  const bool codex = names_codex(call.cli_command);
  std::vector<std::string> argv = {call.executable, "exec"};
  if (codex && !call.model.empty()) {
    argv.emplace_back("-m");
    argv.push_back(call.model);
  }
  if (codex && !call.no_path_access) {
    for (const std::string& image : call.images) {
      argv.emplace_back("-i");
      argv.push_back(image);
    }
  }
  // The final "-" makes codex read its prompt from standard input, where standard_input_text puts
  // it.
  for (const char* flag : {"--sandbox", "read-only", "--ephemeral", "--ignore-user-config", "-"}) argv.emplace_back(flag);
  return argv;
}

}  // namespace

std::vector<std::string> command_line(const CliInvocation& call) {
  return is_claude_family(call.cli_command) ? claude_command_line(call) : codex_command_line(call);
}

// The sandbox folder is used only when it and its .git entry both exist. Nothing is created here;
// otherwise no folder is chosen.
std::optional<std::string> working_folder(std::string_view cli_command) {
  if (!names_codex(cli_command)) return std::nullopt;
  std::string sandbox = files::join({files::home_dir(), ".kestrow", "codex-sandbox"});
  if (files::path_exists(sandbox) && files::path_exists(files::join(sandbox, ".git"))) return sandbox;
  return std::nullopt;
}

}  // namespace deliberation::cli_seats

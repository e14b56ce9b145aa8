/*
 * Checks how a CliInvocation becomes an argument list, what text goes to standard input and which
 * working folder a command gets. Read folders are derived from the prompt by path_line_folders and
 * stored in the invocation, and command_line then turns them into --add-dir pairs for claude
 * names. Other names take the exec form, where only codex names get a model and images. The
 * working-folder test at the end needs a temporary HOME, because the answer depends on what exists
 * there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_home.h"
#include "deliberation/cli_seats/command_line.h"

namespace cli = deliberation::cli_seats;
using Args = std::vector<std::string>;

namespace {

cli::CliInvocation invocation(std::string command, std::string prompt = "P") {
  cli::CliInvocation c;
  // The path is built before command is moved from; the other way round it would read an emptied
  // string.
  c.executable = "/bin/" + command;
  c.cli_command = std::move(command);
  c.prompt = std::move(prompt);
  return c;
}

// The list ends with --allowedTools, so the first element of every tail given to claude_args is
// that flag's value.
const Args kClaudeFixed = {"-p", "--no-session-persistence", "--restricted", "--strict-mcp-config",
                           "--permission-mode", "dontAsk", "--allowedTools"};

Args claude_args(std::initializer_list<std::string> tail) {
  Args a = {"/bin/claude"};
  a.insert(a.end(), kClaudeFixed.begin(), kClaudeFixed.end());
  a.insert(a.end(), tail);
  return a;
}

}  // namespace

// The name only has to contain "claude" or "codex", in lower case. Under no_path_access a name
// with neither is refused, and so is an empty one.
TEST(CliFamily, FollowsTheCommandNameCaseSensitively) {
  EXPECT_TRUE(cli::is_claude_family("claude"));
  EXPECT_TRUE(cli::is_claude_family("my-claude-wrapper"));
  EXPECT_FALSE(cli::is_claude_family("Claude"));
  EXPECT_TRUE(cli::names_codex("codex"));
  EXPECT_FALSE(cli::names_codex("CODEX"));
  EXPECT_TRUE(cli::allowed_under_no_path_access("claude-codex"));
  EXPECT_FALSE(cli::allowed_under_no_path_access("gemini"));
  EXPECT_FALSE(cli::allowed_under_no_path_access(""));
}

// The blank line belongs to the system prompt and disappears with it, so a lone prompt is passed
// on unchanged.
TEST(CliStandardInput, SystemPromptBlankLinePrompt) {
  EXPECT_EQ(cli::standard_input_text("P", "S"), "S\n\nP");
  EXPECT_EQ(cli::standard_input_text("P", ""), "P");
  EXPECT_EQ(cli::standard_input_text("", ""), "");
}

// The two files in /work/a give one folder, and /srv/b/ gives its parent /srv. The indented line
// does not start with a slash and is skipped. /srv comes first although the prompt names it last,
// so the order is sorted and not that of appearance.
TEST(CliClaudeCommandLine, AddsEachPathLineFolderOnceInOrder) {
  auto c = invocation("claude", "look at\n/work/a/x.md\n/work/a/y.md\n/srv/b/\n  /indented/z\n");
  c.system_prompt = "/etc/only/in/system";
  c.read_folders = cli::path_line_folders(c.prompt);
  EXPECT_EQ(cli::command_line(c), claude_args({"Read,Glob,Grep", "--add-dir", "/srv", "--add-dir", "/work/a"}));
}

// Each line gives its parent folder, worked out on the text alone. Sorting goes by bytes: "B"
// comes before "a", and the accented letter, which starts with 0xc3, comes last.
TEST(CliClaudeCommandLine, FolderRules) {
  struct Case {
    std::string prompt;
    std::vector<std::string> folders;
  } cases[] = {
      {"/tmp", {"/"}},
      {"/", {}},                              // nothing after the slash: not a path line
      {"/work/a/x.md\r\n/work/b/\r", {"/work/a", "/work/b"}},  // CR stays part of the line
      {"//srv/x", {"//srv"}},                 // two leading slashes stay two
      {"///srv/x", {"/srv"}},
      {"/a/./b//c", {"/a/b"}},
      {"/a/../b", {"/a/.."}},                 // ".." is kept lexically
      {"/b/x\n/a/x\n/\xc3\xa9/x\n/B/x", {"/B", "/a", "/b", "/\xc3\xa9"}},
  };
  for (const auto& k : cases) EXPECT_EQ(cli::path_line_folders(k.prompt), k.folders) << k.prompt;
}

// The tools flag stays, with an empty value, so that no tool is allowed. The folder is set on
// purpose and must be ignored, while the model is still passed.
TEST(CliClaudeCommandLine, NoPathAccessEmptiesToolsAndAddsNoFolders) {
  auto c = invocation("claude", "/work/a/x.md");
  c.no_path_access = true;
  c.model = "opus";
  c.read_folders = {"/work/a"};
  EXPECT_EQ(cli::command_line(c), claude_args({"", "--model", "opus"}));
}

TEST(CliClaudeCommandLine, ModelComesLast) {
  auto c = invocation("claude", "/work/a/x.md");
  c.model = "sonnet";
  c.read_folders = {"/work/a"};
  EXPECT_EQ(cli::command_line(c), claude_args({"Read,Glob,Grep", "--add-dir", "/work/a", "--model", "sonnet"}));
}

// Each image gets its own -i. The closing "-" tells codex to read the prompt from standard input,
// so it has to stay last.
TEST(CliCodexCommandLine, ModelThenImagesBeforeTheSandboxFlags) {
  auto c = invocation("codex");
  c.model = "gpt-5";
  c.images = {"/img/one.png", "/img/two.png"};
  EXPECT_EQ(cli::command_line(c), (Args{"/bin/codex", "exec", "-m", "gpt-5", "-i", "/img/one.png", "-i", "/img/two.png",
                                        "--sandbox", "read-only", "--ephemeral", "--ignore-user-config", "-"}));
}

TEST(CliCodexCommandLine, NoImagesUnderNoPathAccess) {
  auto c = invocation("codex");
  c.images = {"/img/one.png"};
  c.no_path_access = true;
  EXPECT_EQ(cli::command_line(c),
            (Args{"/bin/codex", "exec", "--sandbox", "read-only", "--ephemeral", "--ignore-user-config", "-"}));
}

// Model and images are set but dropped, since the name contains neither "claude" nor "codex".
TEST(CliCodexCommandLine, OtherNamesGetTheFixedFlagsOnly) {
  auto c = invocation("mytool", "/work/a/x.md");
  c.model = "m";
  c.images = {"/img/one.png"};
  EXPECT_EQ(cli::command_line(c),
            (Args{"/bin/mytool", "exec", "--sandbox", "read-only", "--ephemeral", "--ignore-user-config", "-"}));
}

class CliWorkingFolder : public cli_testing::CliHome {};

// The folder alone is not enough; it counts once it contains .git. A name with both words gets it
// as well, although its command line follows the claude form.
TEST_F(CliWorkingFolder, SandboxOnlyForCodexNamesAndOnlyWithGit) {
  const std::string sandbox = home_ + "/.kestrow/codex-sandbox";
  EXPECT_EQ(cli::working_folder("codex"), std::nullopt);
  std::filesystem::create_directories(sandbox);
  EXPECT_EQ(cli::working_folder("codex"), std::nullopt);
  std::filesystem::create_directories(sandbox + "/.git");
  EXPECT_EQ(cli::working_folder("codex"), sandbox);
  EXPECT_EQ(cli::working_folder("claude-codex"), sandbox);
  EXPECT_EQ(cli::working_folder("claude"), std::nullopt);
  EXPECT_EQ(cli::working_folder("mytool"), std::nullopt);
}

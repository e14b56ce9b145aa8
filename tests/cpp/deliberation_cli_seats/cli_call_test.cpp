/*
 * Runs call_cli against small shell scripts that stand in for the real tools and checks the text
 * it returns. The fixture makes a bin folder under a temporary HOME the whole PATH; a test writes
 * its scripts there with tool() and then calls with args(). Refusals, missing tools, undecodable
 * output and an expired deadline all come back as bracketed text, whereas a prompt of the wrong
 * type throws.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli_home.h"
#include "deliberation/cli_seats/call_cli.h"

namespace cli = deliberation::cli_seats;
using platform::Value;

namespace {

// A HOME, a folder of stand-in tools on PATH, and the environment restored afterwards.
class CliCall : public cli_testing::CliHome {
 protected:
  void SetUp() override {
    CliHome::SetUp();
    bin_ = home_ + "/bin";
    std::filesystem::create_directories(bin_);
    if (const char* p = getenv("PATH")) saved_path_ = p;
    // PATH is replaced, not extended, so a tool installed on the machine cannot be picked up.
    // Scripts must therefore name programs such as /bin/cat in full.
    setenv("PATH", bin_.c_str(), 1);
    // A guard inherited from the surrounding run would turn the codex calls into refusals.
    unsetenv("INTERNAL_PYTEST_GUARD");
  }
  void TearDown() override {
    if (saved_path_) setenv("PATH", saved_path_->c_str(), 1);
    unsetenv("INTERNAL_PYTEST_GUARD");
    CliHome::TearDown();
  }

  void tool(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    // The stream is a temporary, so the script is flushed and closed before its mode changes and
    // anything runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }

  static cli::CliCallArgs args(const char* command, const char* prompt = "P") {
    cli::CliCallArgs a;
    a.prompt = Value(prompt);
    a.cli_command = Value(command);
    return a;
  }

  std::string bin_;
  std::optional<std::string> saved_path_;
};

}  // namespace

// The scripts print "never", so that word in a reply means a child ran. The last call expects it,
// because the guard works for the value "1" and not for "true".
TEST_F(CliCall, RefusalsBeforeAnyChild) {
  tool("gemini", "echo never");
  cli::CliCallArgs a = args("gemini");
  a.no_path_access = Value(true);
  EXPECT_EQ(cli::call_cli(a), "[error: gemini seat excluded under no_path_access]");

  setenv("INTERNAL_PYTEST_GUARD", "1", 1);
  tool("codex", "echo never");
  EXPECT_EQ(cli::call_cli(args("codex")),
            "[codex skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_cli to test deliberation flows]");
  setenv("INTERNAL_PYTEST_GUARD", "true", 1);
  EXPECT_EQ(cli::call_cli(args("codex")), "never");
}

// Without cli_path the name is looked up on PATH and not found; with it the lookup is skipped and
// the failed start is reported with its errno text.
TEST_F(CliCall, MissingTools) {
  EXPECT_EQ(cli::call_cli(args("claude")), "[claude unavailable \u2014 CLI not found in PATH]");
  cli::CliCallArgs a = args("claude");
  a.cli_path = Value(bin_ + "/nowhere");
  EXPECT_EQ(cli::call_cli(a), "[claude error: [Errno 2] No such file or directory: '" + bin_ + "/nowhere']");
}

// cat returns what arrived on standard input, which shows the system prompt, a blank line and the
// prompt. CR LF and a lone CR both come back as LF.
TEST_F(CliCall, AnswersFromStandardInput) {
  tool("codex", "/bin/cat; printf '\\r\\nline two\\rline three'");
  cli::CliCallArgs a = args("codex", "the prompt");
  a.system_prompt = Value("the system");
  EXPECT_EQ(cli::call_cli(a), "the system\n\nthe prompt\nline two\nline three");
}

// Octal 377 is byte 0xff, at index 2 after "ok". One bad byte replaces the whole output with an
// error.
TEST_F(CliCall, UndecodableOutput) {
  tool("codex", "printf 'ok\\377'");
  EXPECT_EQ(cli::call_cli(args("codex")),
            "[codex error: 'utf-8' codec can't decode byte 0xff in position 2: invalid start byte]");
}

TEST_F(CliCall, DeadlineKillsTheChild) {
  host_->replace("DELIBERATE_CLI_TIMEOUT_SECONDS", Value(1));
  // exec turns the shell into sleep itself, so killing the child leaves no grandchild behind that
  // could hold the output open for 30 s.
  tool("claude", "exec /bin/sleep 30");
  EXPECT_EQ(cli::call_cli(args("claude")), "[claude timed out after 1s]");
}

TEST_F(CliCall, ArgumentTypes) {
  cli::CliCallArgs a = args("codex");
  a.prompt = Value(3);
  EXPECT_THROW(cli::call_cli(a), platform::Error);
  a = args("codex");
  a.cli_command = Value();
  // The refusal is reached before the missing command causes an error, and None is spelled out in
  // its text.
  a.no_path_access = Value(true);
  EXPECT_EQ(cli::call_cli(a), "[error: None seat excluded under no_path_access]");
}

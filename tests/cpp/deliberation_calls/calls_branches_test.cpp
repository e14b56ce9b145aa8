// The pure parts of the seat-call branches: gemini-family command lines and result
// reading, the draft seats' failure detail, endpoint variables and the candidate list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deliberation/calls/dispatch.h"
#include "deliberation/calls/draft_seats.h"
#include "deliberation/calls/gemini_cli.h"
#include "deliberation/calls/gemini_command_line.h"
#include "deliberation/calls/model_call.h"
#include "platform/files/files.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace calls = deliberation::calls;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::ScopedEnv;

namespace {

using Args = std::vector<std::string>;

// Five seconds come off the limit, with a floor of one: 45 gives 40, 6 gives 1, and 1 would give
// -4 but stays at 1. The last two values exceed a signed 64-bit integer, so the subtraction has to
// work on big integers; the final one also borrows through all its zeros and loses a digit.
TEST(GeminiCommandLine, PrintTimeoutArithmetic) {
  EXPECT_EQ(calls::print_timeout_text(Value(45)), "40s");
  EXPECT_EQ(calls::print_timeout_text(Value(6)), "1s");
  EXPECT_EQ(calls::print_timeout_text(Value(1)), "1s");
  EXPECT_EQ(calls::print_timeout_text(Value::big_int("100000000000000000000")), "99999999999999999995s");
  EXPECT_EQ(calls::print_timeout_text(Value::big_int("10000000000000000003")), "9999999999999999998s");
}

// One input struct is changed step by step, so each row inherits the settings of the row before;
// moving a block changes what the later ones test.
TEST(GeminiCommandLine, RowsWithoutMedia) {
  testing_support::ScopedFakeHost host;
  ScopedEnv deadline("KESTROW_DELIBERATE_MODEL_TIMEOUT", "30");
  calls::GeminiCommandInput in;
  in.cli_path = "/bin/agy";
  in.model = "m";
  in.antigravity = true;
  in.cli_timeout = Value(600);
  in.folders = {"/a", "/b"};
  // The 30 s from the environment undercuts the 600 s asked for, and the print timeout follows
  // from the smaller value: 30 - 5 = 25.
  calls::GeminiCommand row = calls::gemini_command_line(in);
  EXPECT_EQ(row.argv, (Args{"/bin/agy", "--model", "m", "--mode", "plan", "--sandbox", "--print-timeout", "25s",
                            "--add-dir", "/a", "--add-dir", "/b"}));
  EXPECT_EQ(row.timeout, Value(30));

  // With MCP allowed, the print timeout flag goes away and the full 600 s applies, although the
  // environment still says 30.
  in.allow_mcp = true;
  row = calls::gemini_command_line(in);
  EXPECT_EQ(row.argv, (Args{"/bin/agy", "--model", "m", "--mode", "plan", "--sandbox", "--add-dir", "/a", "--add-dir", "/b"}));
  EXPECT_EQ(row.timeout, Value(600));

  // The gemini form passes an empty -p value and names folders with a different flag. MCP is still
  // allowed here, so no server allow-list appears.
  in.antigravity = false;
  in.cli_path = "gemini";
  row = calls::gemini_command_line(in);
  EXPECT_EQ(row.argv, (Args{"gemini", "-p", "", "-m", "m", "--approval-mode", "plan", "--sandbox",
                            "--include-directories", "/a", "--include-directories", "/b"}));
  // Forbidding MCP adds an allow-list with the single name "__none__". The timeout stays at 600,
  // so the 30 s cap belongs to the antigravity form and does not come from allow_mcp being off.
  in.allow_mcp = false;
  in.folders.clear();
  row = calls::gemini_command_line(in);
  EXPECT_EQ(row.argv, (Args{"gemini", "-p", "", "-m", "m", "--approval-mode", "plan", "--sandbox",
                            "--allowed-mcp-server-names", "__none__"}));
  EXPECT_EQ(row.timeout, Value(600));
}

// PATH leads nowhere, so no tool installed on the machine can be found through it and sway the
// answers. The first path matches through the letters "agy" inside "stagy", a folder name, so the
// test covers the whole path and not just the last part.
TEST(GeminiCommandLine, AntigravityTest) {
  testing_support::ScopedFakeHost host;
  ScopedEnv path("PATH", "/nonexistent");
  EXPECT_TRUE(calls::is_antigravity_command("/opt/tools/stagy/gemini"));
  EXPECT_TRUE(calls::is_antigravity_command("antigravity"));
  EXPECT_FALSE(calls::is_antigravity_command("/usr/bin/gemini"));
  EXPECT_FALSE(calls::is_antigravity_command("/home/u/.tools/shims/gemini"));
  EXPECT_FALSE(calls::is_antigravity_command("/usr/bin/AGY"));  // case matters
}

// GOOGLE_CLOUD_PROJECTS differs from a dropped name by one trailing letter and must survive, so
// names are compared whole and not by prefix.
TEST(GeminiCommandLine, ChildEnvironmentDropsTheGoogleVariables) {
  ScopedEnv a("GOOGLE_CLOUD_PROJECT", "p"), b("VERTEX_AI_PROJECT", "v"), c("GOOGLE_CLOUD_PROJECTS", "kept");
  std::vector<std::string> env = calls::gemini_child_environment();
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  EXPECT_FALSE(has("GOOGLE_CLOUD_PROJECT=p"));
  EXPECT_FALSE(has("VERTEX_AI_PROJECT=v"));
  EXPECT_TRUE(has("GOOGLE_CLOUD_PROJECTS=kept"));
}

// Standard error names both a quota and a timeout, and the quota decides the message. Output of a
// failed run is left out of the text, so "out" must not show up.
TEST(GeminiResult, ExitAndOutputRules) {
  EXPECT_EQ(calls::read_gemini_result(1, "out", "INSUFFICIENT_QUOTA, timeout"),
            "[gemini-family CLI exit 1: reported quota exhaustion; partial stdout excluded]");
  EXPECT_EQ(calls::read_gemini_result(-9, "", ""), "[gemini-family CLI exit -9: process failed; partial stdout excluded]");
  // White space on standard output counts as empty, and standard error holds only start-up
  // notices, parted by U+2028, which do not count as an error.
  EXPECT_EQ(calls::read_gemini_result(0, " \n", "Loaded cached credentials.\u2028tools: x\n"),
            calls::GEMINI_EMPTY_RESPONSE);
  // The server notice is dropped and the line that remains becomes the error text.
  EXPECT_EQ(calls::read_gemini_result(0, "", "Server 'x' ready\r\nboom\n"), "[gemini CLI error: boom]");
  // On exit 0 an answer on standard output wins over anything on standard error, and is trimmed.
  EXPECT_EQ(calls::read_gemini_result(0, "\tanswer\n", "boom"), "answer");
}

// The detail comes from the last event, so "first" is ignored. Outcome and reason are joined by a
// colon, with the ends trimmed and each run of white space reduced to one space.
TEST(DraftSeats, FailureDetail) {
  Value events = Value::list({Value(Map{{"outcome", Value("first")}}),
                              Value(Map{{"outcome", Value(" timeout ")}, {"reason", Value("exceeded\n \t600s")}})});
  EXPECT_EQ(calls::cli_seat_failure_detail(Value(Map{{"events", events}})), "timeout: exceeded 600s");
  // An event or a result that is not a map yields an empty detail instead of an error.
  EXPECT_EQ(calls::cli_seat_failure_detail(Value(Map{{"events", Value::list({Value(3)})}})), "");
  EXPECT_EQ(calls::cli_seat_failure_detail(Value("x")), "");
  std::string long_reason(500, 'r');
  // Without an outcome the text still starts with ": ", and these two characters count towards the
  // limit of 360, which leaves 358 of the reason.
  EXPECT_EQ(calls::cli_seat_failure_detail(Value(Map{{"events", Value::list({Value(Map{{"reason", Value(long_reason)}})})}})),
            (": " + long_reason).substr(0, 360));
}

// The set variable is replaced while the unset one stays as written. The caller's config must keep
// its original text, so the expansion has to land in a copy.
TEST(Dispatch, ApiUrlExpansionCopiesOnlyWhenSomethingChanges) {
  ScopedEnv host_var("KD_API_HOST", "h.test");
  Value config(Map{{"api_url", Value("https://${KD_API_HOST}/$KD_UNSET_VAR")}, {"model", Value("m")}});
  Value expanded = calls::with_expanded_api_url(config);
  EXPECT_EQ(expanded.get("api_url"), Value("https://h.test/$KD_UNSET_VAR"));
  EXPECT_EQ(config.get("api_url"), Value("https://${KD_API_HOST}/$KD_UNSET_VAR"));
  EXPECT_EQ(calls::with_expanded_api_url(Value(Map{{"api_url", Value("")}})).get("api_url"), Value(""));
}

// The second argument asks for the direct API. Without it gemini_cli stays as it is, and None
// passes through unchanged even with it.
TEST(Dispatch, DirectApiRemapsOnlyTheTwoCommandLineFormats) {
  EXPECT_EQ(calls::api_format(Value("gemini_cli"), true), Value("google"));
  EXPECT_EQ(calls::api_format(Value("codex_cli"), true), Value("openai"));
  for (const char* f : {"muse_cli", "copilot_cli", "anthropic", "openai", "vertex_ai"})
    EXPECT_EQ(calls::api_format(Value(f), true), Value(f)) << f;
  EXPECT_EQ(calls::api_format(Value("gemini_cli"), false), Value("gemini_cli"));
  EXPECT_EQ(calls::api_format(Value(), true), Value());
}

// Expansion makes a single pass: the value of KD_A contains "$KD_B", and that text is not expanded
// again.
TEST(Expandvars, PythonRules) {
  ScopedEnv a("KD_A", "1$KD_B"), b("KD_B", "2");
  ScopedEnv unset("KD_UNSET", std::nullopt);
  EXPECT_EQ(platform::files::expandvars("$KD_A/${KD_B}"), "1$KD_B/2");
  // Unset names stay in either spelling, and so does a dollar sign with nothing after it.
  EXPECT_EQ(platform::files::expandvars("$KD_UNSET${KD_UNSET}$"), "$KD_UNSET${KD_UNSET}$");
  EXPECT_EQ(platform::files::expandvars("${KD_B"), "${KD_B");
  // The first dollar sign has no name after it and stays, the second starts $KD_B and gives 2, and
  // the empty braces stay as written.
  EXPECT_EQ(platform::files::expandvars("$$KD_B${}"), "$2${}");
}

TEST(CandidateList, Rules) {
  // Values that are not strings are shown as their type name in angle brackets, so None can be
  // told from an empty string.
  auto names = [](Value config) {
    std::vector<std::string> out;
    for (const Value& v : calls::candidate_models(config)) out.push_back(v.is_str() ? v.as_str() : "<" + std::string(v.type_name()) + ">");
    return out;
  };
  // Without a model the list still holds one candidate, the empty string, so a loop over it runs
  // once. A model set to None is handed on as None.
  EXPECT_EQ(names(Value(Map{})), (std::vector<std::string>{""}));
  EXPECT_EQ(names(Value(Map{{"model", Value()}})), (std::vector<std::string>{"<NoneType>"}));
  // Once model_candidates holds a usable name, "model" is not added to it, and empty names are
  // dropped.
  EXPECT_EQ(names(Value(Map{{"model", Value("m")}, {"model_candidates", Value::list({Value(""), Value("x")})}})),
            (std::vector<std::string>{"x"}));
  // A bare string counts as a list of one, not as a sequence of characters.
  EXPECT_EQ(names(Value(Map{{"model_candidates", Value("one")}})), (std::vector<std::string>{"one"}));
  EXPECT_EQ(names(Value("not a map")), (std::vector<std::string>{""}));
}

}  // namespace

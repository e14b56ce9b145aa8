/*
 * Checks how exit code, output and error output of a finished run become one reply: the cleaned
 * answer or a bracketed failure. Two helpers feed classify_cli_result: classify leaves the request
 * text empty, and classify_given supplies it, so that lines echoed by the tool can be told from
 * its own. After a non-zero exit the tests settle which line becomes the detail. After exit 0 they
 * settle when a text is an answer and when it is a login or usage failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli_home.h"
#include "deliberation/cli_seats/cli_result.h"
#include "deliberation/core/sentinel.h"

namespace cli = deliberation::cli_seats;

namespace {

class CliResult : public cli_testing::CliHome {};

// The last field, the text sent to the tool, stays empty, so no line can be recognised as an echo.
std::string classify(long long rc, std::string out, std::string err, std::string cmd = "claude") {
  return cli::classify_cli_result(cli::CliRunResult{rc, std::move(out), std::move(err), {}}, cmd);
}

}  // namespace

// Output is preferred to error output, and the detail is trimmed and cut to 300 characters. The
// added "error: " depends on the wording and not on the stream: "boom failed" goes without it,
// while a usage limit line from standard error gets it.
TEST_F(CliResult, NonZeroExit) {
  EXPECT_EQ(classify(2, "", ""), "[error: claude exit 2: no output]");
  EXPECT_EQ(classify(1, "  partial answer  ", "trace"), "[error: claude exit 1: partial answer]");
  EXPECT_EQ(classify(1, "", "  boom failed  \n"), "[claude exit 1: boom failed]");
  EXPECT_EQ(classify(-9, "", ""), "[error: claude exit -9: no output]");
  EXPECT_EQ(classify(1, std::string(1000, 'a'), ""), "[error: claude exit 1: " + std::string(300, 'a') + "]");
}

// The banner is scrubbed before the detail is chosen, so the scrub marker takes its place. raw_len
// is 28 because the 27 visible characters and the line feed are counted before any trimming.
TEST_F(CliResult, NonZeroExitWithABannerOnlyIsNeverAnAnswer) {
  EXPECT_EQ(classify(127, "[Kestrow] GOVERNANCE ACTIVE\n", "", "codex"),
            "[error: codex exit 127: [scrub: contaminated output, banner_hits=1, art_hits=0, raw_len=28, "
            "see ~/.kestrow/logs/scrub-debug.jsonl]]");
}

// The usage limit line is picked out of its neighbours, in any letter case, and outranks even text
// on standard output.
TEST_F(CliResult, UsageLimitLineOfStandardErrorIsTheDetail) {
  const std::string err = "starting\nsigned in\n   You have hit your Weekly Limit.  \nbye";
  EXPECT_EQ(classify(1, "", err), "[error: claude exit 1: You have hit your Weekly Limit.]");
  EXPECT_EQ(classify(1, "some output", err), "[error: claude exit 1: You have hit your Weekly Limit.]");
}

std::string classify_given(std::string input, long long rc, std::string out, std::string err, std::string cmd) {
  cli::CliRunResult run{rc, std::move(out), std::move(err), input};
  return cli::classify_cli_result(std::move(run), cmd);
}

// codex puts a long banner, the request and its warnings on standard error before its error.
const std::string kCodexBanner = "WARNING: This thread is configured to ask a human for approval. " + std::string(300, 'w') +
                                 "\nOpenAI Codex v0.177.3\n--------\nmodel: gpt-5\n--------\nuser\n";

// Goes through the same sentinel function as the real text, so the expectations need not spell out
// when "error: " is added.
std::string exit1(const std::string& cmd, const std::string& detail) {
  return deliberation::core::sentinel(cmd + " exit 1: " + detail);
}

// The marker is looked for in the whole line before the cut: "ERROR: " and 293 letters fill the
// 300 characters, and the "quota" that made the line match is lost. Label and marker must share a
// line, otherwise the start of standard error is used. Unlike a usage limit line, such an error
// line does not displace text on standard output.
TEST_F(CliResult, CodexErrorLineNamingAQuotaIsTheDetail) {
  // The first banner line alone is longer than 300 characters, so the fallback shows nothing but
  // banner.
  const std::string banner_cut = kCodexBanner.substr(0, 300);
  struct Case {
    std::string err, cmd, detail;
  } cases[] = {
      {kCodexBanner + "Say hello.\nwarning: no bubblewrap\nERROR: Quota exceeded. Check your plan.\n"
                      "ERROR: Quota exceeded. Check your plan.\n",
       "codex", "ERROR: Quota exceeded. Check your plan."},
      // the last such line, any letter case, any of the quota and rate markers
      {"error: rate limit hit\n  Error: status 429 Too Many Requests  \nbye\n", "codex",
       "Error: status 429 Too Many Requests"},
      {"ERROR: RateLimit\n", "/opt/codex-cli", "ERROR: RateLimit"},
      {"ERROR: " + std::string(400, 'q') + " quota\n", "codex", "ERROR: " + std::string(293, 'q')},
      // an error line with no such marker, a quota line without the label, another tool
      {"ERROR: unauthorized\nquota exceeded\n", "codex", "ERROR: unauthorized\nquota exceeded"},
      {"  warning: quota low\n", "codex", "warning: quota low"},
      {kCodexBanner + "ERROR: Quota exceeded.", "claude", banner_cut},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_given("Say hello.", 1, "", c.err, c.cmd), exit1(c.cmd, c.detail)) << c.err;
  // The literal text pins the form once, independently of the sentinel helper.
  EXPECT_EQ(classify_given("p", 1, "", kCodexBanner + "ERROR: Quota exceeded.", "codex"), "[codex exit 1: ERROR: Quota exceeded.]");
  // Output of its own keeps its place.
  EXPECT_EQ(classify_given("p", 1, "partial", "ERROR: quota exceeded\n", "codex"), exit1("codex", "partial"));
}

// The request contains both a quota error line and a usage limit line, and codex repeats them on
// standard error. Lines that also occur in the request are passed over, or the user's own words
// would be reported as the tool's failure.
TEST_F(CliResult, EchoedRequestLinesNeverBecomeTheDetail) {
  const std::string input = "Context:\n  ERROR: Quota exceeded in last week's report  \nYou have hit your weekly limit?";
  const std::string echo = kCodexBanner + input + "\nwarning: no bubblewrap\n";
  const std::string banner_cut = kCodexBanner.substr(0, 300);
  // The one error line that is not an echo has no quota or rate marker, so the detail falls back
  // to the start of the banner.
  EXPECT_EQ(classify_given(input, 1, "", echo + "ERROR: stream disconnected\n", "codex"), exit1("codex", banner_cut));
  EXPECT_EQ(classify_given(input, 1, "", echo + "ERROR: 429 Too Many Requests\n", "codex"),
            exit1("codex", "ERROR: 429 Too Many Requests"));
  // When both kinds of line are new, the usage limit line wins over the labelled error line.
  EXPECT_EQ(classify_given(input, 1, "", echo + "Your weekly limit resets Monday\nERROR: quota\n", "codex"),
            exit1("codex", "Your weekly limit resets Monday"));
  // Without the input known, every line counts.
  EXPECT_EQ(classify(1, "", echo, "codex"), exit1("codex", "You have hit your weekly limit?"));
  // The request is cut before its usage limit line, which leaves the echoed quota error as the
  // best match.
  EXPECT_EQ(classify(1, "", kCodexBanner + input.substr(0, input.find("\nYou")), "codex"),
            exit1("codex", "ERROR: Quota exceeded in last week's report"));
}

// With exit 0, text on standard error counts as a failure when there is no output. Blanks there
// still give the error form, though with nothing after the colon, and not the empty-response text.
TEST_F(CliResult, ExitZeroFailures) {
  EXPECT_EQ(classify(0, "", "only a warning\n"), "[claude error: only a warning]");
  EXPECT_EQ(classify(0, "", "   "), "[claude error:]");
  // The login message counts at the start of the output; after "Note: " the same words are an
  // answer.
  EXPECT_EQ(classify(0, "Failed to authenticate. OAuth session expired", ""),
            "[claude auth/quota failure: Failed to authenticate. OAuth session expired]");
  EXPECT_EQ(classify(0, "Note: failed to authenticate", ""), "Note: failed to authenticate");
  // At 623 characters the text is taken as a real answer that happens to open with these words.
  // The usage limit wording below is treated the same way.
  const std::string long_auth = "Failed to authenticate " + std::string(600, 'x');
  EXPECT_EQ(classify(0, long_auth, ""), long_auth);
  EXPECT_EQ(classify(0, "You are out of usage until 5pm", ""),
            "[error: claude usage limit: You are out of usage until 5pm]");
  // The word "verdict" marks a panel answer that merely mentions a limit. "verdicts" is another
  // word and does not rescue the text.
  EXPECT_EQ(classify(0, "usage limit is fine. VERDICT: AGREE", ""), "usage limit is fine. VERDICT: AGREE");
  EXPECT_EQ(classify(0, "usage limit verdicts", ""), "[error: claude usage limit: usage limit verdicts]");
  const std::string long_limit = "usage limit " + std::string(600, 'x');
  EXPECT_EQ(classify(0, long_limit, ""), long_limit);
}

// An empty response is deliberately not an error sentinel, so callers that test for one will not
// catch it.
TEST_F(CliResult, EmptyOutputs) {
  const std::string empty = classify(0, "", "", "codex");
  EXPECT_EQ(empty, "[codex returned empty response]");
  EXPECT_FALSE(deliberation::core::is_error_sentinel(empty));
  // The colour code is removed before the check for emptiness, so output that shows nothing counts
  // as empty.
  EXPECT_EQ(classify(0, " \x1b[0m \n", ""), "[claude returned empty response]");
  EXPECT_EQ(classify(0, "\n  VERDICT: AGREE \n", ""), "VERDICT: AGREE");
}

// A letter, digit or underscore right after the word makes it a different word, whereas
// punctuation ends it. Letter case does not matter.
TEST(CliPanelAnswer, WordVerdictOnly) {
  EXPECT_TRUE(cli::looks_like_panel_answer("verdict: agree"));
  EXPECT_TRUE(cli::looks_like_panel_answer("my verdict."));
  EXPECT_FALSE(cli::looks_like_panel_answer("verdicts"));
  EXPECT_FALSE(cli::looks_like_panel_answer("verdict_x"));
  EXPECT_FALSE(cli::looks_like_panel_answer("verdict2"));
}

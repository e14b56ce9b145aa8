/*
 * Sorts the reply text of one command-line attempt into ok, transient or permanent and checks the
 * reason that goes with it. Each table row runs through classify_call_result, and both fields are
 * compared. A pattern match reports the pattern's own text, cut to fifty characters, while an
 * empty reply and the generic error marker have fixed reasons. The expected texts are taken from
 * the pattern arrays by index, so reordering those arrays breaks rows here.
 */
#include <gtest/gtest.h>

#include <string>

#include "deliberation/cli_seats/attempt_classification.h"
#include "deliberation/cli_seats/patterns.h"

namespace cli = deliberation::cli_seats;

namespace {

// A pattern shorter than fifty characters comes back whole, because substr clamps the count.
std::string cut50(std::string_view p) { return std::string(p.substr(0, 50)); }

}  // namespace

// "503 and then quota" matches both kinds and comes out permanent, so permanent patterns take
// precedence. The empty string is transient but three spaces are ok, since the reply is not
// trimmed first; for the same reason a space before the bracket hides the generic marker.
TEST(CliAttemptClassification, Table) {
  const std::string error_at_56 = "[" + std::string(55, 'x') + "error";  // "error" spans 57-61
  // One character fewer puts the end of the word at character 60, the last place where the marker
  // still counts; with 55 letters it ends at 61 and the reply is ok.
  const std::string error_at_55 = "[" + std::string(54, 'x') + "ERROR";
  struct Case {
    std::string reply;
    std::string state;
    std::string reason;
  } cases[] = {
      {"", "transient", "empty_response"},
      {"   ", "ok", ""},
      {"VERDICT: AGREE", "ok", ""},
      {"[claude unavailable \u2014 CLI not found in PATH]", "permanent", cut50(cli::PERMANENT_PATTERNS[0])},
      {"[codex skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock]", "permanent", cut50(cli::PERMANENT_PATTERNS[1])},
      {"HTTP 401", "permanent", cut50(cli::PERMANENT_PATTERNS[2])},
      {"503 and then quota", "permanent", "\\bquota\\b"},
      {"[error: claude usage limit: resets 5pm]", "permanent", cut50(cli::PERMANENT_PATTERNS[4])},
      {"Rate-Limit exceeded", "permanent", cut50(cli::PERMANENT_PATTERNS[6])},
      {"you hit your weekly cap limit", "permanent", cut50(cli::PERMANENT_PATTERNS[7])},
      {"Payment Required", "permanent", cut50(cli::PERMANENT_PATTERNS[8])},
      {"status 529 overloaded", "transient", cut50(cli::TRANSIENT_PATTERNS[0])},
      {"x503", "transient", "(529|502|503|504)\\b"},
      {"Connection reset by peer", "transient", cut50(cli::TRANSIENT_PATTERNS[3])},
      {"temporarily unavailable", "transient", cut50(cli::TRANSIENT_PATTERNS[4])},
      {"[claude timed out after 600s]", "transient", "\\[.*\\btimed out after\\b"},
      {"[\ntimed out after 5s]", "ok", ""},  // the dot stops at the line feed
      {"[codex returned empty response]", "transient", cut50(cli::TRANSIENT_PATTERNS[6])},
      {"[scrub: contaminated output, banner_hits=1]", "transient", cut50(cli::TRANSIENT_PATTERNS[7])},
      {"[claude error: boom]", "transient", "generic_error_marker"},
      {" [claude error: boom]", "ok", ""},
      {error_at_55, "transient", "generic_error_marker"},
      {error_at_56, "ok", ""},
  };
  for (const auto& k : cases) {
    const cli::AttemptClassification got = cli::classify_call_result(k.reply);
    EXPECT_EQ(got.state, k.state) << k.reply;
    EXPECT_EQ(got.reason, k.reason) << k.reply;
  }
}

// The cut can fall inside an escape, as the trailing backslash shows, so a reason is a label and
// may not compile as a pattern.
TEST(CliAttemptClassification, LongPatternsAreCutToFiftyCharacters) {
  const std::string reason = cli::classify_call_result("gateway 502 server error").reason;
  EXPECT_EQ(reason.size(), 50u);
  EXPECT_EQ(reason.back(), '\\');  // the backslash that opens the last white-space class
}

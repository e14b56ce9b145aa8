// The policy core without Python: module names come from a FakeHost, so the C++ engine
// can drive the reservation and the tiebreak directly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "deliberation/policy/grok_ledger.h"
#include "deliberation/policy/premium_gate.h"
#include "deliberation/policy/tiebreak.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace policy = deliberation::policy;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::ScopedEnv;
using testing_support::ScopedFakeHost;
using testing_support::TempDir;

namespace {

// The log path is looked up on the host by its module name. Replacing that name is enough to send
// the reservations into the temporary folder, and the missing logs folder is created on the way.
TEST(BackfillReservation, CountsAgainstTheCapThroughTheModulePath) {
  ScopedFakeHost host;
  TempDir dir;
  ScopedEnv cap("GROK_DAILY_CALL_CAP", "3");
  host->replace("GROK_USAGE_LOG", Value(dir.file("logs/grok_usage.jsonl")));
  // One reservation per listed seat: two here and one on the next line reach the cap of 3.
  EXPECT_TRUE(policy::reserve_backfill_calls(Value::list({Value("a"), Value("b")})));
  EXPECT_TRUE(policy::reserve_backfill_calls(Value::list({Value("a")})));
  // The count is already at 3, so this is refused. The line count below shows that a refusal
  // writes nothing to the log.
  EXPECT_FALSE(policy::reserve_backfill_calls(Value::list({Value("a")})));
  std::istringstream lines(dir.read("logs/grok_usage.jsonl"));
  int n = 0;
  for (std::string line; std::getline(lines, line);) ++n;
  EXPECT_EQ(n, 4);  // one baseline line and three reservations
  EXPECT_TRUE(host->logs().empty());
}

TEST(PremiumGate, NonPremiumSeatsPassUntouched) {
  ScopedFakeHost host;
  // One seat has no tier and the other has one that is not premium, so neither is subject to the
  // gate.
  Map models{{"a", Value(Map{})}, {"b", Value(Map{{"tier", Value("pro")}})}};
  auto [kept, dropped] = policy::apply_premium_cost_gate(Value(models), Value("operational"), Value("x"), Value());
  // Compares the whole map, so a changed seat setting would be noticed as well as a missing seat.
  EXPECT_EQ(Value(kept), Value(models));
  EXPECT_TRUE(dropped.empty());
}

TEST(Tiebreak, CallsTheSeatByItsModuleNames) {
  ScopedFakeHost host;
  TempDir dir;
  // The tiebreak reserves its call in the same usage log, so the path has to be redirected before
  // the call.
  host->replace("GROK_USAGE_LOG", Value(dir.file("logs/grok_usage.jsonl")));
  host->replace("get_models_config", fake_function([](const Array&, const Map&) {
                  return Value(Map{{"grok", Value(Map{{"enabled", Value(true)}})}});
                }));
  Array seen;
  host->replace("_call_model", fake_function([&](const Array& args, const Map&) {
                  seen = args;
                  return Value("I side with it.\nVERDICT: DISAGREE");
                }));
  // Answers "disagree" whatever it is given. The verdict below therefore tests the use of the
  // stance, not the reading of the reply.
  host->replace("_extract_stance_relaxed",
                fake_function([](const Array&, const Map&) { return Value("disagree"); }));
  Map transcript{{"final_verdict", Value("MAX ROUNDS REACHED")}};
  // One vote each way is the tie; the policy below asks for grok on a tie and allows the "social"
  // scope that is passed in.
  Map votes{{"a", Value("agree")}, {"b", Value("disagree")}};
  Map tiebreak_policy{{"on_tie", Value("require_grok")}, {"allowed_scopes", Value::set({Value("social")})}};
  // Returns nothing to check: `transcript` and `votes` are changed in place, so both must be the
  // caller's own maps.
  policy::maybe_grok_tiebreak(transcript, Value("q"), Value(), Value("social"), votes, Value(Map{}),
                              Value(tiebreak_policy));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], Value("grok"));
  EXPECT_EQ(seen[3], Value(policy::TIEBREAK_SYSTEM_PROMPT));
  // The tiebreaker's "disagree" replaces the earlier verdict, and the seat's vote is added beside
  // the two that tied.
  EXPECT_EQ(transcript.get("final_verdict"), Value("TIEBREAKER DISAGREEMENT"));
  EXPECT_EQ(votes.get("grok"), Value("disagree"));
  EXPECT_TRUE(dir.exists("logs/grok_usage.jsonl"));
}

}  // namespace

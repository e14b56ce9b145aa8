// The quorum floor without Python: the seat call reached by its module name, the keys it
// reports as written, and the guard failing closed.
#include "deliberation/quorum/quorum_floor.h"

#include <gtest/gtest.h>

#include "deliberation/quorum/quorum_record.h"
#include "support/fake_host.h"

namespace q = deliberation::quorum;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::ScopedFakeHost;

namespace {

// Carries an explicit verdict line, so a seat with this reply needs no retry.
const std::string AGREE = "A careful, complete answer. VERDICT: AGREE";

// Starts from a unanimous verdict in a single round, so a test can tell whether the floor left it
// alone or marked it.
Map transcript_with(Map responses) {
  return Map{{"rounds", Value::list({Value(Map{{"responses", Value(std::move(responses))}})})},
             {"final_verdict", Value("UNANIMOUS AGREEMENT")},
             {"unanimous", Value(true)}};
}

// Gives each seat the same "cli" backend; the seat ids are the only difference between them.
Value cli_seats(std::initializer_list<const char*> ids) {
  Map m;
  for (const char* id : ids) m.set(id, Value(Map{{"backend", Value("cli")}}));
  return Value(std::move(m));
}

TEST(QuorumFloor, RetryGoesThroughTheModuleSeatCall) {
  ScopedFakeHost host;
  Array seen_args;
  Map seen_kwargs;
  host->replace("_call_model", fake_function([&](const Array& args, const Map& kwargs) {
                  seen_args = args;
                  seen_kwargs = kwargs;
                  return Value("VERDICT: ABSTAIN");
                }));
  // Replaces the alert function as well, so the test sends no real alert.
  host->replace("_fire_quorum_loss_alerts", fake_function([](const Array&, const Map&) { return Value(); }));
  // Only gemini's reply lacks a verdict, so it is the one seat that is asked again.
  Map t = transcript_with(Map{{"claude", Value(AGREE)}, {"codex", Value(AGREE)}, {"gemini", Value("No position.")}});
  q::WrittenKeys written;
  q::apply_quorum_floor(t, cli_seats({"claude", "codex", "gemini"}), &written);
  ASSERT_EQ(seen_args.size(), 4u);
  EXPECT_EQ(seen_args[0], Value("gemini"));
  EXPECT_EQ(seen_args[2], Value(q::verdict_retry_prompt("No position.")));
  EXPECT_EQ(seen_kwargs.get("max_tokens"), Value(200));
  // The retry's ABSTAIN is recorded as a recovered verdict, and the quorum is met with it.
  EXPECT_EQ(t.get("verdict_retries").get("gemini"), Value("recovered:abstain"));
  EXPECT_EQ(t.get("quorum").get("met"), Value(true));
  // The verdict keys are absent from the report: a met quorum leaves "final_verdict" and
  // "unanimous" as they were.
  EXPECT_EQ(written, (q::WrittenKeys{"verdict_retries", "quorum"}));
}

TEST(QuorumFloor, RetryPromptKeepsTheFirst4000Characters) {
  // 3999 one-byte letters and two "é" of two bytes each make 4001 characters in 4003 bytes. The
  // limit counts characters, so the first "é" stays whole and the second is dropped. A cut at 4000
  // bytes would have split the first one.
  const std::string reply = std::string(3999, 'x') + "\xC3\xA9\xC3\xA9";
  const std::string prompt = q::verdict_retry_prompt(reply);
  EXPECT_TRUE(prompt.ends_with("--- YOUR FINAL RESPONSE ---\n" + std::string(3999, 'x') + "\xC3\xA9"));
}

TEST(QuorumFloor, AFailingGuardStillMarksTheVerdict) {
  ScopedFakeHost host;  // no scripts.governed_merge: the import fails
  Map t = transcript_with(Map{{"claude", Value(AGREE)}});
  t.set("excluded_seats", Value::list({Value("grok")}));
  q::WrittenKeys written;
  q::apply_quorum_floor(t, cli_seats({"claude"}), &written);
  // The failure comes before a quorum record is stored, so the prefix on the verdict is what tells
  // a reader that the floor did not hold.
  EXPECT_FALSE(t.contains("quorum"));
  EXPECT_EQ(t.get("final_verdict"), Value(std::string(q::QUORUM_FAILED_PREFIX) + ": UNANIMOUS AGREEMENT"));
  // Must be cleared together with the verdict, or a caller that reads only this flag would still
  // see agreement.
  EXPECT_EQ(t.get("unanimous"), Value(false));
  EXPECT_EQ(written, (q::WrittenKeys{"final_verdict", "unanimous"}));
  const auto logs = host->logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().message_template, "LED-1908: quorum floor application failed: %s");
  // A second pass does not prefix twice.
  q::apply_quorum_floor(t, cli_seats({"claude"}));
  // The prefix is recognised when the floor runs again over the same transcript, which makes the
  // marking repeatable.
  EXPECT_EQ(t.get("final_verdict"), Value(std::string(q::QUORUM_FAILED_PREFIX) + ": UNANIMOUS AGREEMENT"));
}

// The seat's reply has no verdict, so the retry is made and throws. The handling that turns an
// ordinary failure into a marked verdict must let a fatal one out.
TEST(QuorumFloor, FatalErrorsPassThrough) {
  ScopedFakeHost host;
  host->replace("_call_model", fake_function([](const Array&, const Map&) -> Value {
                  throw platform::Error(platform::ErrorKind::Fatal, "KeyboardInterrupt");
                }));
  Map t = transcript_with(Map{{"claude", Value("No position.")}});
  EXPECT_THROW(q::apply_quorum_floor(t, cli_seats({"claude"})), platform::Error);
}

}  // namespace

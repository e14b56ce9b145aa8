// The engine's records: the transcript's creation order, refusals and the run identifier.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "deliberation/engine/records.h"

namespace {

using deliberation::engine::create_transcript;
using deliberation::engine::TranscriptStart;
using platform::Map;
using platform::Value;

// Returns the keys in the map's own order, so comparing the lists checks order as well as content.
std::vector<std::string> keys(const Map& m) {
  std::vector<std::string> out;
  for (const auto& [k, _] : m) out.push_back(k);
  return out;
}

TEST(EngineRecords, TranscriptIsCreatedWithItsTwentyEightKeysInOrder) {
  // Hosting, quorum and file usage are left at their defaults here and set for the second
  // transcript further down.
  TranscriptStart s;
  s.deliberation_id = "deliberation_20260101_120000_ab12cd34";
  s.question = Value("q");
  s.context = Value("c");
  s.context_file_evidence = Value(Map{{"requested_count", Value(0)}});
  s.launcher = "unknown";
  s.scope = "operational";
  s.round_style = Value("dialogue");
  s.model_ids = Value::list({Value("claude"), Value("codex")});
  s.cost_estimate = Value(Map{});
  const Map t = create_transcript(s);
  const std::vector<std::string> expected = {
      "deliberation_id", "question", "context", "context_file_evidence", "launcher", "scope", "premium_dropped",
      "mode", "round_style", "models", "models_requested", "models_requested_unavailable", "models_used",
      "models_dropped", "started_at", "rounds", "thread", "unanimous", "final_verdict", "confidence",
      "cost_estimate", "timing", "moat_claims", "bridge_risks", "third_party_consumer_hypothesis",
      "unresolved_dissent", "schema_version"};
  // Without file usage the transcript has 27 keys; the twenty-eighth is added only when usage is
  // given.
  EXPECT_EQ(keys(t), expected);
  EXPECT_EQ(t.get("mode"), Value("byok"));
  EXPECT_EQ(t.get("confidence"), Value("normal"));
  EXPECT_EQ(t.get("schema_version"), Value("kestrow.deliberation.v2"));
  // Fields without a value yet are present as null, so readers can rely on the key being there.
  EXPECT_TRUE(t.get("final_verdict").is_null() && t.get("third_party_consumer_hypothesis").is_null());
  // UTC to the second, with a closing Z and no fraction.
  EXPECT_TRUE(std::regex_match(t.get("started_at").as_str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

  // The same start is reused, so the differences below come from these three fields alone.
  s.api_file_usage = Value(Map{{"grok", Value(1)}});
  s.hosted = true;
  s.degraded_quorum = true;
  const Map with_usage = create_transcript(s);
  EXPECT_EQ(keys(with_usage).size(), 28u);
  // The extra key goes in fifth place, between the file evidence and the launcher, and is named
  // differently from the field that supplies it. Later keys move down by one.
  EXPECT_EQ(keys(with_usage)[4], "api_file_tool_usage");
  EXPECT_EQ(with_usage.get("mode"), Value("hosted"));
  EXPECT_EQ(with_usage.get("confidence"), Value("reduced"));
}

// Both refusals carry the same text, and one is then changed. The other must keep its message, so
// a caller may add to its refusal without affecting later ones.
TEST(EngineRecords, RefusalsAreFreshMaps) {
  Value a = deliberation::engine::guard_refusal("path line refused");
  Value b = deliberation::engine::guard_refusal("path line refused");
  a.as_map().set("error", Value("changed"));
  EXPECT_EQ(b.as_map().get("error"), Value("path line refused"));
  // A refusal also says that no quorum was met, so code reading that key works on refusals too.
  EXPECT_EQ(b.as_map().get("quorum"), Value(Map{{"met", Value(false)}}));
}

TEST(EngineRecords, DeliberationIdsHaveTheirFormAndDiffer) {
  // Fifty identifiers made in quick succession largely share their date and time, so it is the
  // eight random hex digits that keep them apart.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = deliberation::engine::deliberation_id();
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(deliberation_\d{8}_\d{6}_[0-9a-f]{8})"))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  const std::string u = deliberation::engine::uuid4();
  // The third group starts with the version digit 4 and the fourth with 8, 9, a or b, which marks
  // the standard variant. The other digits are free lower-case hex.
  EXPECT_TRUE(std::regex_match(u, std::regex(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")));
}

}  // namespace

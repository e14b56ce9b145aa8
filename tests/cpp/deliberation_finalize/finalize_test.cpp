/*
 * Exercises the last step of a deliberation: handing the transcript to a review or saving it as a
 * file, and locking the seats' solo answers beside it. Finalizing passes everything to the review
 * object when the host has one; otherwise it writes the file and records the path in the in-memory
 * transcript. Inside the default folder an existing file is never overwritten, and only a path
 * named by the engine may move to a suffixed name. The lock tests separate a reply that cannot be
 * read, which is recorded, from a fatal error, which ends the call.
 */
#include "deliberation/finalize/finalize.h"

#include <gtest/gtest.h>

#include "deliberation/finalize/solos_lock.h"
#include "platform/json/json.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace fin = deliberation::finalize;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::fake_object;
using testing_support::ScopedEnv;
using testing_support::ScopedFakeHost;
using testing_support::TempDir;

namespace {

// Returns a fresh value on each call, so it can serve as the expected content after a test has
// changed its own transcript.
Value transcript() { return Value(Map{{"question", Value("q")}, {"rounds", Value::list()}}); }

}  // namespace

TEST(Finalize, ReviewSavesAndItsResultIsReturned) {
  ScopedFakeHost host;
  Array seen;
  // The fake captures `seen` by reference and saves nothing, so whatever happens to the transcript
  // is the work of the finalizer.
  host->set_review(fake_object("ProviderReview", {{"finalize", fake_function([&](const Array& args, const Map&) {
                                                     seen = args;
                                                     return Value("reviewed");
                                                   })}}));
  fin::MapTranscript t(transcript());
  std::optional<Value> got = fin::finalize_deliberation_for_tier(t, Value("/x/y.json"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Value("reviewed"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], transcript());
  EXPECT_EQ(seen[1], Value("/x/y.json"));
  // The review owns the saving, so the finalizer must not claim a path of its own.
  EXPECT_FALSE(t.value().as_map().contains("saved_to"));
}

TEST(Finalize, DefaultFolderIsExclusiveAndTheEngineNameGetsASuffix) {
  ScopedFakeHost host;
  TempDir home;
  // The default folder lies under HOME; redirecting it keeps the test out of the real one.
  ScopedEnv env("HOME", home.path());
  const std::string folder = home.file(".kestrow/assistant/deliberations");
  home.write(".kestrow/assistant/deliberations/deliberation_1.json", "other run");

  fin::MapTranscript callers(transcript());
  // A caller asked for exactly this name, so a taken name is an error and not a reason to choose
  // another.
  EXPECT_THROW(fin::finalize_deliberation_for_tier(callers, Value(folder + "/deliberation_1.json")), platform::Error);
  EXPECT_EQ(home.read(".kestrow/assistant/deliberations/deliberation_1.json"), "other run");

  fin::MapTranscript engines(transcript());
  fin::FinalizeOptions options;
  options.engine_named_path = true;
  // The doubled slash must still be recognised as the default folder. The taken
  // deliberation_1.json leads to deliberation_1_2.json, and `saved_to` below holds the path with
  // the slash collapsed. No review is set, so there is no result to return.
  EXPECT_FALSE(fin::finalize_deliberation_for_tier(engines, Value(folder + "//deliberation_1.json"), options));
  EXPECT_EQ(engines.value().get("saved_to"), Value(folder + "/deliberation_1_2.json"));
  // Equal to a fresh transcript, so `saved_to` is in memory only and not in the file.
  EXPECT_EQ(platform::json::loads(home.read(".kestrow/assistant/deliberations/deliberation_1_2.json")), transcript());
  EXPECT_TRUE(host->logs().empty());
}

TEST(Finalize, PathComparison) {
  // The comparison works on the text of the path: doubled slashes, "." parts and a trailing slash
  // on the folder do not matter.
  EXPECT_TRUE(fin::in_default_folder("/h/.k/d//x.json", "/h/.k/d"));
  EXPECT_TRUE(fin::in_default_folder("/h/./.k/d/x.json", "/h/.k/d/"));
  // Exactly two leading slashes are kept distinct, as POSIX allows them a meaning of their own.
  EXPECT_FALSE(fin::in_default_folder("//h/.k/d/x.json", "/h/.k/d"));
  // ".." is not folded away, because with symbolic links it may lead somewhere else than the text
  // suggests.
  EXPECT_FALSE(fin::in_default_folder("/h/.k/d/../d/x.json", "/h/.k/d"));
  // Relative paths do not match, even when both sides are spelled alike.
  EXPECT_FALSE(fin::in_default_folder("h/.k/d/x.json", "h/.k/d"));
  // Only files directly in the folder count, not those in a subfolder.
  EXPECT_FALSE(fin::in_default_folder("/h/.k/d/sub/x.json", "/h/.k/d"));
}

TEST(SolosLock, StanceReaderFailureIsUnknownForThatSeatOnly) {
  ScopedFakeHost host;
  TempDir dir;
  fin::SolosLockRequest r{Value("id"), Value("t"), Value("q"),
                          Value(Map{{"a", Value("fine")}, {"b", Value("broken")}}), Value(dir.file("run.json"))};
  auto reader = [](const Value& reply) -> Value {
    if (reply == Value("broken")) platform::throw_value_error("unreadable");
    return Value("agree");
  };
  std::optional<std::string> path = fin::lock_solos(r, reader);
  // The lock file sits beside the transcript: run.json gives run.solos.json.
  ASSERT_EQ(path, dir.file("run.solos.json"));
  Value record = platform::json::loads(dir.read("run.solos.json"));
  EXPECT_EQ(record.get("solos").get("a").get("stance"), Value("agree"));
  EXPECT_EQ(record.get("solos").get("b").get("stance"), Value("unknown"));
  EXPECT_EQ(record.get("question_hash"), Value("8e35c2cd3bf6641bdb0e2050b76932cbb2e6034a0ddacc1d9bea82a6ba57f7cf"));
  EXPECT_TRUE(host->logs().empty());
}

TEST(SolosLock, FatalErrorsPassThrough) {
  ScopedFakeHost host;
  TempDir dir;
  fin::SolosLockRequest r{Value("id"), Value("t"), Value("q"), Value(Map{{"a", Value("x")}}), Value(dir.file("r.json"))};
  // The error kind decides: the ValueError in the test above became "unknown", while a fatal one
  // must reach the caller.
  auto interrupted = [](const Value&) -> Value { throw platform::Error(platform::ErrorKind::Fatal, "KeyboardInterrupt"); };
  EXPECT_THROW(fin::lock_solos(r, interrupted), platform::Error);
}

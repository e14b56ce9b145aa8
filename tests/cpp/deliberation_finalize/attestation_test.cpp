/*
 * Runs the auto-attest helper against a real child process, with a small shell script in place of
 * the Node one. The bench puts a fake `node` first on PATH and points the host's script and output
 * names into a temporary folder. The tests then check the parsed summary, the kill at the
 * deadline, and which bad paths give an empty result and which give an error. The bench must exist
 * before the helper is called, since the helper finds both the program and the script through it.
 */
#include "deliberation/finalize/attestation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace fin = deliberation::finalize;
using platform::Value;
using testing_support::ScopedEnv;
using testing_support::ScopedFakeHost;
using testing_support::TempDir;

namespace {

// A stand-in `node` (runs its "script" with sh) and script in a temporary folder.
struct AttestBench {
  TempDir dir{"kd-attest"};
  ScopedFakeHost host;
  std::optional<ScopedEnv> path;
  ScopedEnv on{"KESTROW_AUTO_ATTEST", std::nullopt};

  // The body is shell code even though it is saved as attest.js, because the fake `node` hands its
  // arguments to sh. The system folders stay on PATH so that the script can still find tools such
  // as `sleep`.
  explicit AttestBench(const std::string& script_body) {
    dir.write("bin/node", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    ::chmod(dir.file("bin/node").c_str(), 0755);
    path.emplace("PATH", dir.file("bin") + ":/usr/bin:/bin");
    dir.write("attest.js", script_body);
    dir.write("run.json", "{}");
    host->replace("_ATTEST_SCRIPT", Value(dir.file("attest.js")));
    host->replace("_ATTEST_OUT_DIR", Value(dir.file("evidence")));
  }
};

}  // namespace

TEST(Attestation, DeadlineIsThirtySeconds) { EXPECT_EQ(fin::ATTEST_TIMEOUT_SECONDS, 30); }

TEST(Attestation, HangingScriptIsKilledAtItsDeadline) {
  AttestBench bench("sleep 5 & wait\n");  // the orphan keeps the pipes open
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(fin::auto_attest_transcript(Value(bench.dir.file("run.json")), 0.5).has_value());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The background sleep holds the pipes for 5 seconds, while the deadline is 0.5. Finishing
  // sooner shows that the helper does not wait for the pipes to close after the kill.
  EXPECT_LT(elapsed, 5.0);
  auto logs = bench.host->logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, platform::LogLevel::Warning);
  EXPECT_EQ(logs[0].message_template, fin::ATTEST_HELPER_EXCEPTION);
  const std::string expected = "auto-attest helper exception: Command '['node', '" + bench.dir.file("attest.js") +
                               "', '" + bench.dir.file("run.json") + "', '" + bench.dir.file("evidence") +
                               "']' timed out after 0.5 seconds";
  EXPECT_EQ(logs[0].formatted, expected);
}

TEST(Attestation, SummaryIsParsed) {
  // The space before the JSON and the newline after it must not disturb parsing.
  AttestBench bench("printf ' {\"attestation_id\": \"a\", \"extra\": [1]}\\n'\n");
  std::optional<Value> got = fin::auto_attest_transcript(Value(bench.dir.file("run.json")));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->get("attestation_id"), Value("a"));
  // The script only prints, so the output folder was made by the helper itself.
  EXPECT_TRUE(bench.dir.exists("evidence"));
  EXPECT_TRUE(bench.host->logs().empty());
}

TEST(Attestation, LookupFailuresReachTheCaller) {
  AttestBench bench("exit 0\n");
  // A NUL in the path counts as no entry; a non-text path is the caller's TypeError.
  EXPECT_FALSE(fin::auto_attest_transcript(Value(std::string("a\0b", 3))).has_value());
  EXPECT_THROW(fin::auto_attest_transcript(Value(5)), platform::Error);
}

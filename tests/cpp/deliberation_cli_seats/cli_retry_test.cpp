/*
 * Drives the retry loop around one CLI call and checks both what the caller gets back and what is
 * written to the retry log. The loop reaches the CLI through the host function `_call_cli`, which
 * the fixture replaces, so a test queues replies, runs the loop, then reads the recorded calls and
 * the log lines. The reply text decides the next step: a transient reply is tried again while
 * attempts remain, and an ok or permanent one ends the loop. The environment switch and the log
 * folder are shared state, so the fixture resets the switch around each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_home.h"
#include "deliberation/cli_seats/retry.h"
#include "platform/json/json.h"

namespace cli = deliberation::cli_seats;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// Replaces `_call_cli` with a scripted one that records how it was called.
class CliRetry : public cli_testing::CliHome {
 protected:
  // The base SetUp runs first because the replacement needs the host it prepares. The switch is
  // cleared too, since a value inherited from the shell would turn retries off and break the
  // attempt counts.
  void SetUp() override {
    CliHome::SetUp();
    unsetenv("KESTROW_DELIBERATE_RETRY_DISABLED");
    host_->replace("_call_cli", testing_support::fake_function([this](const Array& args, const Map& kwargs) {
                     // Recorded before the script is checked, so a call that ends in the exception
                     // below is counted as well.
                     calls_.push_back({args, kwargs});
                     // An empty script raises instead of returning an empty reply. An empty reply
                     // counts as transient, so an unexpected extra call would otherwise pass for a
                     // normal retry.
                     if (replies_.empty()) throw platform::Error(platform::ErrorKind::RuntimeError, "script ran out");
                     Value r = replies_.front();
                     replies_.pop_front();
                     return r;
                   }));
  }
  void TearDown() override {
    unsetenv("KESTROW_DELIBERATE_RETRY_DISABLED");
    CliHome::TearDown();
  }

  // Parses each line of the retry log on its own, in file order, so index 0 is the first attempt
  // logged in the test. Nothing clears the log between two runs inside one test.
  std::vector<Map> log() const {
    std::vector<Map> out;
    for (const std::string& line : log_lines("deliberation-retries.jsonl")) out.push_back(platform::json::loads(line).as_map());
    return out;
  }

  // Sets just the prompts and the command. The remaining fields keep their defaults, which lets
  // tests see which arguments are passed on when unset.
  static cli::CliCallArgs args() {
    cli::CliCallArgs a;
    a.prompt = Value("P");
    a.system_prompt = Value("S");
    a.cli_command = Value("claude");
    return a;
  }

  struct Call {
    Array args;
    Map kwargs;
  };
  std::vector<Call> calls_;
  // Taken from the front, one per call. Entries left over after a run show that the loop stopped
  // early.
  std::deque<Value> replies_;
};

}  // namespace

// The pause doubles with each attempt, counted from 1, and stops at 30 seconds. With a base of 2,
// attempt 4 gives 2 * 2 * 2 * 2 = 16, and attempt 5 would give 32 but is held at 30.
TEST(CliRetryPause, GrowsAndIsCapped) {
  EXPECT_DOUBLE_EQ(cli::retry_pause_seconds(2.0, 1), 2.0);
  EXPECT_DOUBLE_EQ(cli::retry_pause_seconds(2.0, 2), 4.0);
  EXPECT_DOUBLE_EQ(cli::retry_pause_seconds(2.0, 4), 16.0);
  EXPECT_DOUBLE_EQ(cli::retry_pause_seconds(2.0, 5), 30.0);
  EXPECT_DOUBLE_EQ(cli::retry_pause_seconds(0.5, 1), 0.5);
}

TEST_F(CliRetry, OkFirstReplyIsOneLoggedAttempt) {
  replies_ = {Value("VERDICT: AGREE")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("VERDICT: AGREE"));
  ASSERT_EQ(calls_.size(), 1u);
  // The two prompts travel by position and everything else by keyword.
  EXPECT_EQ(calls_[0].args, (Array{Value("P"), Value("S")}));
  std::vector<std::string> keys;
  for (const auto& [k, v] : calls_[0].kwargs) keys.push_back(k);
  // cli_path and model are passed although the test never set them, while no_path_access and
  // images are left out. Order matters in this comparison, as it does for the log keys below.
  EXPECT_EQ(keys, (std::vector<std::string>{"cli_path", "cli_command", "model"}));
  auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  keys.clear();
  for (const auto& [k, v] : lines[0]) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "cli_command", "attempt", "max_attempts", "state", "reason",
                                            "response_len", "response_preview"}));
  EXPECT_EQ(lines[0].get("state"), Value("ok"));
  EXPECT_EQ(lines[0].get("reason"), Value(""));
  EXPECT_EQ(lines[0].get("attempt"), Value(1));
  EXPECT_EQ(lines[0].get("max_attempts"), Value(3));
}

TEST_F(CliRetry, OptionalArgumentsArePassedOnlyWhenSet) {
  replies_ = {Value("fine")};
  cli::CliCallArgs a = args();
  a.no_path_access = Value(true);
  a.images = Value::list({Value("/img/a.png")});
  cli::call_cli_with_retry(a, 3, 0.001);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].kwargs.get("no_path_access"), Value(true));
  EXPECT_EQ(calls_[0].kwargs.get("images"), Value::list({Value("/img/a.png")}));
}

TEST_F(CliRetry, TransientRepliesAreRetriedUntilTheLimit) {
  // Two kinds of transient reply: a bracketed timeout message and an empty string. The third reply
  // uses the last allowed attempt and succeeds.
  replies_ = {Value("[claude timed out after 600s]"), Value(""), Value("VERDICT: AGREE")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("VERDICT: AGREE"));
  auto lines = log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].get("state"), Value("transient"));
  EXPECT_EQ(lines[1].get("reason"), Value("empty_response"));
  EXPECT_EQ(lines[2].get("attempt"), Value(3));

  // Only the calls are reset. The log still holds the three lines from the first half, so the
  // second half counts calls instead.
  calls_.clear();
  // When every attempt is transient, the caller gets the last reply as it stands, not an error.
  // The trailing 3 tells it apart from the earlier two.
  replies_ = {Value("overloaded"), Value("overloaded"), Value("overloaded 3")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("overloaded 3"));
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(CliRetry, PermanentReplyEndsAtOnce) {
  // The second reply is there to be left unused: a retry would return it and fail the comparison.
  replies_ = {Value("[claude unavailable \u2014 CLI not found in PATH]"), Value("never")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("[claude unavailable \u2014 CLI not found in PATH]"));
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(log()[0].get("state"), Value("permanent"));
}

TEST_F(CliRetry, AttemptLimits) {
  replies_ = {Value("overloaded")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 1, 0.001), Value("overloaded"));
  EXPECT_EQ(log().size(), 1u);
  // A limit of zero or less makes no attempt and returns an empty string. The script is already
  // used up here, so a stray call would raise, and the unchanged counts below show that nothing
  // was called or logged.
  EXPECT_EQ(cli::call_cli_with_retry(args(), 0, 0.001), Value(""));
  EXPECT_EQ(cli::call_cli_with_retry(args(), -2, 0.001), Value(""));
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(CliRetry, DisabledMeansOneCallAndNoLog) {
  setenv("KESTROW_DELIBERATE_RETRY_DISABLED", "1", 1);
  // A timeout is normally retried, so a single call here comes from the switch and not from the
  // kind of reply.
  replies_ = {Value("[claude timed out after 600s]")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("[claude timed out after 600s]"));
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(log().empty());
  // Only the exact text "1" disables retries. Other values, even "1 " with a trailing space, leave
  // the loop on, so the empty first reply leads to a second call.
  for (const char* other : {"true", "0", "1 "}) {
    setenv("KESTROW_DELIBERATE_RETRY_DISABLED", other, 1);
    calls_.clear();
    replies_ = {Value(""), Value("ok now")};
    EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("ok now")) << other;
    EXPECT_EQ(calls_.size(), 2u) << other;
  }
}

TEST_F(CliRetry, ErrorsOfTheCallPassAndStopTheLoop) {
  replies_ = {Value("overloaded")};  // the second attempt finds the script empty and raises
  EXPECT_THROW(cli::call_cli_with_retry(args(), 3, 0.001), platform::Error);
  // The one line belongs to the first attempt. An attempt that raises leaves no record.
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(CliRetry, LongAndNonAsciiRepliesInTheLog) {
  // One two-byte character, 250 letters and the 6 characters of " quota" make 257 characters in
  // 258 bytes, so the logged length shows which unit is counted.
  const std::string reply = "\xc3\xa9" + std::string(250, 'x') + " quota";
  replies_ = {Value(reply)};
  // Only one reply is queued, so this text must not be treated as transient, or a second call
  // would raise.
  cli::call_cli_with_retry(args(), 3, 0.001);
  auto raw = log_lines("deliberation-retries.jsonl");
  ASSERT_EQ(raw.size(), 1u);
  // The log is plain ASCII: the accented letter is written as a JSON escape.
  EXPECT_NE(raw[0].find("\"response_preview\": \"\\u00e9xxx"), std::string::npos);
  EXPECT_NE(raw[0].find("\"response_len\": 257,"), std::string::npos);
  Map line = platform::json::loads(raw[0]).as_map();
  // The preview keeps the first 200 characters, here the accented letter and 199 of the letters,
  // without splitting the two-byte character.
  EXPECT_EQ(line.get("response_preview"), Value("\xc3\xa9" + std::string(199, 'x')));
}

TEST_F(CliRetry, LogRecordsOfOtherWriters) {
  // The given timestamp is kept and not replaced by the current time, and it moves to the front
  // although the map lists it second.
  cli::log_retry_attempt(Value(Map{{"seat", Value("grok")}, {"ts", Value("2020-01-01T00:00:00Z")}}));
  cli::log_retry_attempt(Value("not a map"));
  cli::log_retry_attempt(Value(Map{{"bad", Value::set({Value(1)})}}));  // not serialisable: dropped
  auto raw = log_lines("deliberation-retries.jsonl");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0], "{\"ts\": \"2020-01-01T00:00:00Z\", \"seat\": \"grok\"}");
}

// A plain file stands where the log folder belongs, so no log line can be written. The empty first
// reply makes the loop go through a failed write and still retry.
TEST_F(CliRetry, UnwritableLogFolderChangesNothing) {
  std::filesystem::create_directories(home_ + "/.kestrow");
  std::ofstream(home_ + "/.kestrow/logs") << "not a folder";
  replies_ = {Value(""), Value("fine")};
  EXPECT_EQ(cli::call_cli_with_retry(args(), 3, 0.001), Value("fine"));
}

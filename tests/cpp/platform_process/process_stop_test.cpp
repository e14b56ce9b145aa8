// Runs for a worker that must be ended politely and within a hard limit: a session of its
// own (as every child has), stderr discarded, output kept up to a bound, and SIGTERM before SIGKILL at the deadline.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>

#include "platform/process/run_child.h"
#include "script_dir.h"

namespace {

using platform::process::ExitWatch;
using platform::process::run_child;
using platform::process::RunOptions;
using process_test::sh;

class ProcessStop : public ::testing::TestWithParam<ExitWatch> {};

TEST_P(ProcessStop, ChildLeadsItsOwnSessionAndItsStderrIsDiscarded) {
  RunOptions o = sh("ps -o sid= -p $$; echo $$; echo noise >&2");
  o.discard_stderr = true;
  auto r = run_child(o, GetParam());
  ASSERT_EQ(r.returncode, 0);
  std::istringstream lines(r.stdout_bytes);
  long sid = 0, pid = 0;
  lines >> sid >> pid;
  EXPECT_EQ(sid, pid);
  EXPECT_EQ(r.stderr_bytes, "");
}

TEST_P(ProcessStop, OutputPastTheBoundIsDrainedNotKept) {
  RunOptions o = sh("head -c 3000000 /dev/zero");
  o.max_stdout_bytes = 65537;
  auto r = run_child(o, GetParam());
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.stdout_bytes.size(), 65537u);
}

TEST_P(ProcessStop, TermComesFirstAndAChildThatHeedsItEndsByIt) {
  RunOptions o = sh("sleep 30", {}, 0.2);
  o.term_grace_seconds = 0.5;
  o.stop_limit_seconds = 5;
  auto r = run_child(o, GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.survived_stop);
  EXPECT_EQ(r.returncode, -SIGTERM);
}

TEST_P(ProcessStop, AChildThatTrapsTermIsKilledAfterTheGrace) {
  RunOptions o = sh("trap '' TERM; while :; do sleep 0.05; done", {}, 0.2);
  o.term_grace_seconds = 0.1;
  o.stop_limit_seconds = 5;
  const auto started = std::chrono::steady_clock::now();
  auto r = run_child(o, GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.survived_stop);
  EXPECT_EQ(r.returncode, -SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_P(ProcessStop, TheGraceNeverReachesPastTheStopLimit) {
  RunOptions o = sh("trap '' TERM; while :; do sleep 0.05; done", {}, 0.1);
  o.term_grace_seconds = 30;
  o.stop_limit_seconds = 0.3;
  const auto started = std::chrono::steady_clock::now();
  auto r = run_child(o, GetParam());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(r.timed_out);
  // SIGKILL at the limit leaves no time to see the end: reported, and reaped in the background.
  EXPECT_TRUE(r.survived_stop || r.returncode == -SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Watches, ProcessStop, ::testing::Values(ExitWatch::Pidfd, ExitWatch::WaitBackoff));

}  // namespace

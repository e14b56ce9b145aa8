// The deadline, the child's exit and cancellation: the child is killed and reaped with its
// whole process group, and descendants holding the pipes never keep the call waiting. Each
// case runs with the pidfd watch and with the fallback.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "platform/process/cancellation.h"
#include "platform/process/run_child.h"
#include "script_dir.h"

namespace {

using platform::process::Cancellation;
using platform::process::CancellationScope;
using platform::process::ExitWatch;
using platform::process::run_child;
using platform::process::RunOptions;
using platform::process::RunResult;
using process_test::ended_soon;
using process_test::no_children_left;
using process_test::recorded_pid;
using process_test::ScriptDir;
using process_test::sh;

class ProcessDeadline : public ::testing::TestWithParam<ExitWatch> {};

// Kills the background sleeper a script recorded in `pid_file` (it is not our child:
// it was re-parented when its parent died, so we only signal it).
void kill_recorded(const std::string& pid_file) {
  std::ifstream in(pid_file);
  pid_t pid = 0;
  if (in >> pid && pid > 0) ::kill(pid, SIGKILL);
}

// Runs with a liveness watchdog instead of a timed assertion: should the runner wait
// for the descendant, the watchdog kills the descendant so the run can end, and the test
// fails instead of hanging. A descendant the runner failed to end is killed by
// ended_soon.
RunResult run_unless_stuck(const RunOptions& o, ExitWatch watch, const std::string& pid_file) {
  auto pending = std::async(std::launch::async, [&] { return run_child(o, watch); });
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the run waited for a descendant that held its pipes";
    kill_recorded(pid_file);
  }
  return pending.get();
}

// Deadlines that expect output first leave the shell a second to start, as ctest runs
// many tests at once. A descendant sleeps 30 s, not forever, so that one left behind
// (killed before it was recorded) still ends by itself.

TEST_P(ProcessDeadline, ChildThatSleepsForeverIsKilledWithItsOutputSoFar) {
  const auto r = run_child(sh("echo partial; echo err >&2; exec sleep 1000", "", 1.0), GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.returncode, -9);
  EXPECT_EQ(r.stdout_bytes, "partial\n");
  EXPECT_EQ(r.stderr_bytes, "err\n");
  EXPECT_TRUE(no_children_left());
}

TEST_P(ProcessDeadline, ChildIgnoringTermAndStillReadingIsKilled) {
  const auto r = run_child(sh("trap '' TERM; cat >/dev/null; exec sleep 1000", std::string(1 << 20, 'x'), 0.2),
                           GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.returncode, -9);
}

TEST_P(ProcessDeadline, SteadyTrickleOfOutputDoesNotPostponeIt) {
  const auto r = run_child(sh("while :; do echo x; sleep 0.01; done", "", 1.0), GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.stdout_bytes.substr(0, 2), "x\n");
}

TEST_P(ProcessDeadline, GrandchildHoldingThePipesIsKilledWithTheChild) {
  ScriptDir dir;
  const std::string pid_file = dir.file("sleeper.pid");
  RunOptions o = sh("sleep 30 & echo $! > '" + pid_file + "'; echo started; exec sleep 1000", "", 1.0);
  const auto r = run_unless_stuck(o, GetParam(), pid_file);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.returncode, -9);
  EXPECT_EQ(r.stdout_bytes, "started\n");
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(ended_soon(recorded_pid(pid_file)));
}

TEST_P(ProcessDeadline, ChildThatExitsWhileAGrandchildKeepsThePipesHasAnswered) {
  // What the child wrote is its answer, its status is kept, and the rest of its group is
  // ended instead of being waited for: nothing the grandchild would still write counts.
  ScriptDir dir;
  const std::string pid_file = dir.file("sleeper.pid");
  RunOptions o = sh("(sleep 3; echo late) & echo $! > '" + pid_file + "'; echo bye; exit 7", "", 20);
  const auto started = std::chrono::steady_clock::now();
  const auto r = run_unless_stuck(o, GetParam(), pid_file);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.returncode, 7);
  EXPECT_EQ(r.stdout_bytes, "bye\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(ended_soon(recorded_pid(pid_file)));
}

TEST_P(ProcessDeadline, DescendantThatClosedThePipesIsEndedWhenTheChildExits) {
  ScriptDir dir;
  const std::string pid_file = dir.file("sleeper.pid");
  RunOptions o = sh("sleep 30 >/dev/null 2>&1 & echo $! > '" + pid_file + "'; echo done", "", 20);
  const auto r = run_child(o, GetParam());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stdout_bytes, "done\n");
  EXPECT_TRUE(ended_soon(recorded_pid(pid_file)));
}

TEST_P(ProcessDeadline, ChildThatClosesItsOutputAndRunsOnIsEndedByTheDeadline) {
  const auto r = run_child(sh("echo answer; exec >&- 2>&-; exec sleep 1000", "", 1.0), GetParam());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.returncode, -9);
  EXPECT_EQ(r.stdout_bytes, "answer\n");
  EXPECT_TRUE(no_children_left());
}

TEST_P(ProcessDeadline, RunWithinTheDeadlineIsNotTimedOut) {
  const auto r = run_child(sh("cat; exit 2", "in", 30), GetParam());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.returncode, 2);
  EXPECT_EQ(r.stdout_bytes, "in");
}

TEST_P(ProcessDeadline, NonPositiveOrEndlessTimeoutMeansNoDeadline) {
  for (double t : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
    const auto r = run_child(sh("sleep 0.05; echo done", "", t), GetParam());
    EXPECT_FALSE(r.timed_out) << t;
    EXPECT_EQ(r.stdout_bytes, "done\n") << t;
  }
}

// Cancellation: a run under a cancelled scope ends with its group at once, and a
// cancelled scope starts nothing.

TEST_P(ProcessDeadline, CancelledRunEndsWithItsGroupLongBeforeItsDeadline) {
  ScriptDir dir;
  const std::string pid_file = dir.file("sleeper.pid");
  auto scope = Cancellation::make();
  std::thread canceller([scope] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scope->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  RunResult r;
  {
    CancellationScope within(scope);
    r = run_child(sh("sleep 30 & echo $! > '" + pid_file + "'; echo started; exec sleep 1000", "", 60), GetParam());
  }
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.stdout_bytes, "started\n");
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(ended_soon(recorded_pid(pid_file)));
}

TEST_P(ProcessDeadline, CancelledScopeStartsNoChild) {
  ScriptDir dir;
  const std::string marker = dir.file("started");
  auto parent = Cancellation::make();
  auto scope = Cancellation::make_under(parent);
  parent->cancel();
  EXPECT_TRUE(scope->cancelled());
  CancellationScope within(scope);
  const RunResult r = run_child(sh("touch '" + marker + "'", "", 10), GetParam());
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A scope made under a cancelled one starts cancelled.
  EXPECT_TRUE(Cancellation::make()->cancelled());
}

TEST_P(ProcessDeadline, CancellationAfterTheExitKeepsTheAnswer) {
  auto scope = Cancellation::make();
  CancellationScope within(scope);
  const RunResult r = run_child(sh("echo fine", "", 10), GetParam());
  scope->cancel();
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.stdout_bytes, "fine\n");
}

TEST(CancellationSleep, SleepEndsAtTheCancellation) {
  auto scope = Cancellation::make();
  std::thread canceller([scope] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scope->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(scope->sleep_for(30));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(Cancellation::make_under(nullptr)->sleep_for(0.01));
}

std::string watch_name(const ::testing::TestParamInfo<ExitWatch>& p) {
  return p.param == ExitWatch::Pidfd ? "Pidfd" : "WaitBackoff";
}

INSTANTIATE_TEST_SUITE_P(BothExitWatches, ProcessDeadline,
                         ::testing::Values(ExitWatch::Pidfd, ExitWatch::WaitBackoff), watch_name);

}  // namespace

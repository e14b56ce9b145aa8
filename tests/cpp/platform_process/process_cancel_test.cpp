// Cancellation scopes: a run whose scope is cancelled ends with its whole process group
// at once, a cancelled scope starts nothing, and cancelling a scope reaches the scopes
// made under it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process/cancellation.h"
#include "platform/process/run_child.h"
#include "script_dir.h"

namespace {

using platform::process::Cancellation;
using platform::process::CancellationScope;
using platform::process::ExitWatch;
using platform::process::run_child;
using platform::process::RunResult;
using process_test::ended_soon;
using process_test::no_children_left;
using process_test::recorded_pid;
using process_test::ScriptDir;
using process_test::sh;

// The parameter picks how the runner notices the child's exit; the suite at the end runs each case
// once per way.
class ProcessCancel : public ::testing::TestWithParam<ExitWatch> {};

TEST_P(ProcessCancel, CancelledRunEndsWithItsGroupLongBeforeItsDeadline) {
  ScriptDir dir;
  const std::string pid_file = dir.file("sleeper.pid");
  auto scope = Cancellation::make();
  // A second thread cancels because run_child blocks this one. The 300 ms give the shell time to
  // record the sleeper's pid and print its line.
  std::thread canceller([scope] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scope->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  RunResult r;
  {
    // run_child gets no scope argument; it picks up the one in force here, so this object must
    // live across the call.
    CancellationScope within(scope);
    // The background sleep is a grandchild that holds the same pipes, and its pid is recorded to
    // check that it ended too. The 60 s deadline lies far beyond the 5 s bound below, so only the
    // cancellation explains an early end.
    r = run_child(sh("sleep 30 & echo $! > '" + pid_file + "'; echo started; exec sleep 1000", "", 60), GetParam());
  }
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(r.cancelled);
  // A cancelled run also reports timed_out, so callers must look at cancelled to tell the two
  // apart.
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.stdout_bytes, "started\n");
  EXPECT_TRUE(no_children_left());
  EXPECT_TRUE(ended_soon(recorded_pid(pid_file)));
}

TEST_P(ProcessCancel, CancelledScopeStartsNoChild) {
  ScriptDir dir;
  const std::string marker = dir.file("started");
  auto parent = Cancellation::make();
  auto scope = Cancellation::make_under(parent);
  parent->cancel();
  EXPECT_TRUE(scope->cancelled());
  CancellationScope within(scope);
  const RunResult r = run_child(sh("touch '" + marker + "'", "", 10), GetParam());
  EXPECT_TRUE(r.cancelled);
  // The script's only effect would be this file, so its absence shows that nothing ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A scope made under a cancelled one starts cancelled.
  EXPECT_TRUE(Cancellation::make()->cancelled());
}

TEST_P(ProcessCancel, CancellationAfterTheExitKeepsTheAnswer) {
  auto scope = Cancellation::make();
  CancellationScope within(scope);
  const RunResult r = run_child(sh("echo fine", "", 10), GetParam());
  // The result was already returned, so a late cancellation can't change it.
  scope->cancel();
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.stdout_bytes, "fine\n");
}

TEST(ProcessCancelSleep, SleepEndsAtTheCancellation) {
  auto scope = Cancellation::make();
  std::thread canceller([scope] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scope->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  // sleep_for returns false when cancelled before its time is up. The scope without a parent below
  // sleeps its full 0.01 s and returns true.
  EXPECT_FALSE(scope->sleep_for(30));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(Cancellation::make_under(nullptr)->sleep_for(0.01));
}

// Gives test names a readable suffix in place of the parameter's index; GoogleTest allows only
// letters, digits and underscores there.
std::string watch_name(const ::testing::TestParamInfo<ExitWatch>& p) {
  return p.param == ExitWatch::Pidfd ? "Pidfd" : "WaitBackoff";
}

INSTANTIATE_TEST_SUITE_P(BothExitWatches, ProcessCancel, ::testing::Values(ExitWatch::Pidfd, ExitWatch::WaitBackoff),
                         watch_name);

}  // namespace

// What a run must never leave behind or hand on: descriptors, zombies, a blocked or
// pending SIGPIPE, another run's pipes; and runs from many threads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/host/error.h"
#include "platform/process/run_child.h"
#include "script_dir.h"

namespace {

using platform::process::ExitWatch;
using platform::process::run;
using platform::process::run_child;
using platform::process::RunOptions;
using process_test::no_children_left;
using process_test::open_fds;
using process_test::ScriptDir;
using process_test::sh;

bool sigpipe_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGPIPE) == 1;
}

bool sigpipe_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(ProcessHygiene, NoDescriptorOrZombieOutlivesAnyKindOfRun) {
  ScriptDir dir;
  const auto before = open_fds();
  for (ExitWatch watch : {ExitWatch::Pidfd, ExitWatch::WaitBackoff}) {
    run_child(sh("cat", "abc"), watch);
    run_child(sh("exit 1", std::string(1 << 20, 'x')), watch);             // broken pipe
    run_child(sh("exec sleep 1000", "", 0.05), watch);                     // deadline kill
    run_child(sh("sleep 1 & exit 0", "", 0.05), watch);                    // pipes held on
    RunOptions missing;
    missing.argv = {"/nonexistent/tool"};
    EXPECT_THROW(run_child(missing, watch), platform::Error);
  }
  EXPECT_EQ(open_fds(), before);
  EXPECT_TRUE(no_children_left());
}

TEST(ProcessHygiene, FailedStartsLeaveNothingBehind) {
  const auto before = open_fds();
  for (int i = 0; i < 20; ++i) {
    RunOptions o;
    o.argv = {"/nonexistent/tool"};
    EXPECT_THROW(run(o), platform::Error);
    o.argv = {"/bin/true"};
    o.cwd = "/nonexistent/folder";
    EXPECT_THROW(run(o), platform::Error);
  }
  EXPECT_EQ(open_fds(), before);
  EXPECT_TRUE(no_children_left());
}

TEST(ProcessHygiene, SigpipeStaysUnblockedAndNothingIsLeftPending) {
  ASSERT_FALSE(sigpipe_blocked());
  const auto r = run(sh("exit 0", std::string(4 << 20, 'x')));
  EXPECT_EQ(r.returncode, 0);
  EXPECT_FALSE(sigpipe_blocked());
  EXPECT_FALSE(sigpipe_pending());

  // A thread that blocked SIGPIPE itself keeps it blocked, and still gets no stray one.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  run(sh("exit 0", std::string(4 << 20, 'x')));
  EXPECT_TRUE(sigpipe_blocked());
  EXPECT_FALSE(sigpipe_pending());
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

TEST(ProcessHygiene, ChildSeesOnlyItsThreeStreams) {
  // A descriptor the host opened without close-on-exec stays out too (close_fds=True).
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  const auto r = run(sh("ls /proc/self/fd"));
  ::close(inheritable);
  EXPECT_EQ(r.stdout_bytes, "0\n1\n2\n3\n");  // 3 is ls's own listing of the folder
}

TEST(ProcessHygiene, ParallelRunsKeepTheirOwnPipes) {
  // Every child lists its descriptors while other threads are spawning: a pipe end
  // leaking from one run into another's child would show up here (and would keep the
  // other run from seeing EOF).
  constexpr int kThreads = 12;
  constexpr int kRunsEach = 6;
  std::atomic<int> failures{0};
  const auto before = open_fds();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRunsEach; ++i) {
        const std::string input(size_t{256} << 10, static_cast<char>('a' + (t + i) % 26));
        const auto r = run(sh("ls /proc/self/fd >&2; cat", input, 30));
        if (r.stdout_bytes != input || r.stderr_bytes != "0\n1\n2\n3\n" || r.returncode != 0 ||
            r.timed_out) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(open_fds(), before);
  EXPECT_TRUE(no_children_left());
}

}  // namespace

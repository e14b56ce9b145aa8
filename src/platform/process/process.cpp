#include "platform/process/process.h"

#include <signal.h>

#include <chrono>

#include "platform/process/child.h"
#include "platform/process/communicate.h"
#include "platform/process/run_child.h"
#include "platform/process/spawn.h"

namespace platform::process {

namespace {

// Ends a child that outlived its deadline; false when it is still alive at the stop limit.
bool stop(Child& child, const RunOptions& options, Deadline::Clock::time_point started) {
  using std::chrono::duration;
  using std::chrono::duration_cast;
  if (options.stop_limit_seconds < 0 && options.term_grace_seconds <= 0) {
    child.kill_and_reap();
    return true;
  }
  const Deadline limit = options.stop_limit_seconds < 0
                             ? Deadline::none()
                             : Deadline::at(started + duration_cast<Deadline::Clock::duration>(
                                                          duration<double>(options.stop_limit_seconds)));
  if (options.term_grace_seconds > 0) {
    child.signal(SIGTERM);
    const Deadline grace = Deadline::at(Deadline::Clock::now() + duration_cast<Deadline::Clock::duration>(
                                                                     duration<double>(options.term_grace_seconds)));
    if (child.wait_exit(Deadline::earlier(grace, limit))) return true;
  }
  child.signal(SIGKILL);
  if (child.wait_exit(limit)) return true;
  child.abandon();
  return false;
}

}  // namespace

RunResult run_child(const RunOptions& options, ExitWatch watch) {
  // The clock starts before the spawn: the deadline covers the whole run.
  const auto started = Deadline::Clock::now();
  const Deadline deadline = Deadline::after_seconds(options.timeout_seconds);
  SpawnedChild spawned = spawn_child(options);
  Child child(spawned.pid, watch == ExitWatch::Pidfd);

  ChildStreams streams{std::move(spawned.stdin_write), std::move(spawned.stdout_read),
                       std::move(spawned.stderr_read)};
  Exchange ex = communicate(child, std::move(streams), options.input, deadline, options.max_stdout_bytes);
  // The pipes are closed by now; a descendant still holding them is not waited for.
  bool stopped = true;
  if (ex.timed_out) stopped = stop(child, options, started);

  RunResult result;
  result.survived_stop = !stopped;
  result.returncode = child.returncode();
  result.stdout_bytes = std::move(ex.stdout_bytes);
  result.stderr_bytes = std::move(ex.stderr_bytes);
  result.timed_out = ex.timed_out;
  return result;
}

RunResult run(const RunOptions& options) { return run_child(options, ExitWatch::Pidfd); }

}  // namespace platform::process

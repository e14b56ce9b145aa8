#include "platform/process/process.h"

#include <signal.h>

#include <chrono>
#include <optional>

#include "platform/process/cancellation.h"
#include "platform/process/child.h"
#include "platform/process/communicate.h"
#include "platform/process/live_children.h"
#include "platform/process/run_child.h"
#include "platform/process/spawn.h"

namespace platform::process {

namespace {

Deadline after(Deadline::Clock::time_point from, double seconds) {
  return Deadline::at(from + std::chrono::duration_cast<Deadline::Clock::duration>(std::chrono::duration<double>(seconds)));
}

// Ends a child that outlived its deadline or its scope, with its whole group; false when
// it is still alive at the stop limit.
bool stop(Child& child, const RunOptions& options, Deadline::Clock::time_point started) {
  if (options.stop_limit_seconds < 0 && options.term_grace_seconds <= 0) {
    child.reap();
    return true;
  }
  const Deadline limit = options.stop_limit_seconds < 0 ? Deadline::none() : after(started, options.stop_limit_seconds);
  if (options.term_grace_seconds > 0) {
    child.signal(SIGTERM);
    if (child.wait_exit(Deadline::earlier(after(Deadline::Clock::now(), options.term_grace_seconds), limit))) {
      child.reap();
      return true;
    }
  }
  child.end_group();
  if (child.wait_exit(limit)) {
    child.reap();
    return true;
  }
  child.abandon();
  return false;
}

RunResult cancelled_before_start() {
  RunResult r;
  r.returncode = -SIGKILL;
  r.timed_out = true;
  r.cancelled = true;
  return r;
}

}  // namespace

RunResult run_child(const RunOptions& options, ExitWatch watch) {
  // The clock starts before the spawn: the deadline covers the whole run.
  const auto started = Deadline::Clock::now();
  const Deadline deadline = Deadline::after_seconds(options.timeout_seconds);
  const std::shared_ptr<Cancellation> scope = current_cancellation();
  SpawnedChild spawned;
  std::optional<Child> child;
  {
    StartGate gate;
    if (!gate.open() || scope->cancelled()) return cancelled_before_start();
    spawned = spawn_child(options);
    child.emplace(spawned.pid, watch == ExitWatch::Pidfd);
  }

  ChildStreams streams{std::move(spawned.stdin_write), std::move(spawned.stdout_read),
                       std::move(spawned.stderr_read)};
  Exchange ex = communicate(*child, std::move(streams), options.input, deadline, *scope, options.max_stdout_bytes);
  // The pipes are closed by now; a descendant still holding them is not waited for.
  bool stopped = true;
  if (ex.timed_out || ex.cancelled) {
    stopped = stop(*child, options, started);
  } else {
    child->reap();
  }

  RunResult result;
  result.survived_stop = !stopped;
  result.returncode = child->returncode();
  result.stdout_bytes = std::move(ex.stdout_bytes);
  result.stderr_bytes = std::move(ex.stderr_bytes);
  result.timed_out = ex.timed_out || ex.cancelled;
  result.cancelled = ex.cancelled;
  return result;
}

RunResult run(const RunOptions& options) { return run_child(options, ExitWatch::Pidfd); }

}  // namespace platform::process

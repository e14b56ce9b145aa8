#include "platform/process/process.h"

#include "platform/process/child.h"
#include "platform/process/communicate.h"
#include "platform/process/run_child.h"
#include "platform/process/spawn.h"

namespace platform::process {

RunResult run_child(const RunOptions& options, ExitWatch watch) {
  // The clock starts before the spawn: the deadline covers the whole run.
  const Deadline deadline = Deadline::after_seconds(options.timeout_seconds);
  SpawnedChild spawned = spawn_child(options);
  Child child(spawned.pid, watch == ExitWatch::Pidfd);

  ChildStreams streams{std::move(spawned.stdin_write), std::move(spawned.stdout_read),
                       std::move(spawned.stderr_read)};
  Exchange ex = communicate(child, std::move(streams), options.input, deadline);
  // The pipes are closed by now; a descendant still holding them is not waited for.
  if (ex.timed_out) child.kill_and_reap();

  RunResult result;
  result.returncode = child.returncode();
  result.stdout_bytes = std::move(ex.stdout_bytes);
  result.stderr_bytes = std::move(ex.stderr_bytes);
  result.timed_out = ex.timed_out;
  return result;
}

RunResult run(const RunOptions& options) { return run_child(options, ExitWatch::Pidfd); }

}  // namespace platform::process

// A started child until it is reaped. The child leads a process group of its own; while
// it is not reaped its group id cannot be reused, so every kill here reaches only the
// child and what it started. Whatever path a run leaves by (normal end, deadline,
// cancellation, an error thrown mid-run), the rest of the group is killed and the child
// reaped, so neither a zombie nor a descendant outlives the call.
#pragma once

#include <sys/types.h>

#include "platform/process/deadline.h"
#include "platform/process/unique_fd.h"

namespace platform::process {

class Child {
 public:
  // use_pidfd=false stands in for a kernel without pidfd_open (it is also the fallback
  // taken when pidfd_open fails). Registers the child as live until it is reaped.
  Child(pid_t pid, bool use_pidfd);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Readable once the child has exited; -1 when the kernel gives no pidfd.
  int exit_fd() const { return pidfd_.get(); }
  bool reaped() const { return reaped_; }
  // True once the child has exited; never blocks, and leaves it unreaped.
  bool exited();
  // SIGKILL to whatever is left of the child's process group, the child included.
  void end_group();
  // SIGKILL to the child's group (the child too, when it still runs), then reaps the child.
  void reap();
  // Sends sig to the child alone while it is not reaped.
  void signal(int sig);
  // Waits for the exit until the deadline (a passed one is a single check), on the pidfd
  // when there is one, else sleeping with a growing back-off between checks (as
  // subprocess's own wait does). True once exited.
  bool wait_exit(const Deadline& deadline);
  // Gives up on a child that will not end: a detached thread reaps it whenever it does.
  void abandon();
  // subprocess's returncode: the exit status, or minus the signal number.
  int returncode() const { return returncode_; }

 private:
  void record(int status);
  bool wait_backoff(const Deadline& deadline);

  pid_t pid_;
  UniqueFd pidfd_;
  bool exited_ = false;
  bool reaped_ = false;
  int returncode_ = 0;
};

}  // namespace platform::process

// A started child until it is reaped. Whatever path a run leaves by (normal end,
// deadline, an error thrown mid-run), the child is killed if still running and always
// reaped, so no zombie outlives the call.
#pragma once

#include <sys/types.h>

#include "platform/process/deadline.h"
#include "platform/process/unique_fd.h"

namespace platform::process {

class Child {
 public:
  // use_pidfd=false stands in for a kernel without pidfd_open (it is also the fallback
  // taken when pidfd_open fails).
  Child(pid_t pid, bool use_pidfd);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Readable once the child has exited; -1 when the kernel gives no pidfd.
  int exit_fd() const { return pidfd_.get(); }
  bool reaped() const { return reaped_; }
  // Reaps the child if it has exited; never blocks.
  bool try_reap();
  // For the case without a pidfd: waits for the exit until the deadline, sleeping with
  // a growing back-off between checks (as subprocess's own wait does). True once reaped.
  bool wait_until(const Deadline& deadline);
  // SIGKILL to the child alone (descendants are left alone), then reaps it.
  void kill_and_reap();
  // Sends sig to the child alone while it is not reaped.
  void signal(int sig);
  // Waits for the exit until the deadline (a passed one is a single check), on the pidfd
  // when there is one. True once reaped.
  bool wait_exit(const Deadline& deadline);
  // Gives up on a child that will not end: a detached thread reaps it whenever it does.
  void abandon();
  // subprocess's returncode: the exit status, or minus the signal number.
  int returncode() const { return returncode_; }

 private:
  void record(int status);
  void wait_blocking();

  pid_t pid_;
  UniqueFd pidfd_;
  bool reaped_ = false;
  int returncode_ = 0;
};

}  // namespace platform::process

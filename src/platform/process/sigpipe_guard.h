// Keeps SIGPIPE from killing the host while this thread writes to a child that may have
// closed its standard input. The host may or may not ignore SIGPIPE, and changing its
// disposition would touch every thread; blocking it on this thread alone does not. A
// SIGPIPE that our own write raised is taken off the pending set before the mask is
// restored, so it is never delivered later; one that was already pending is left alone.
#pragma once

#include <signal.h>

namespace platform::process {

class SigpipeGuard {
 public:
  SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard();

  // Call after a write that failed with EPIPE.
  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t sigpipe_{};
  bool was_blocked_ = false;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace platform::process

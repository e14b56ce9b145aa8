/*
 * Blocks SIGPIPE on construction and undoes only its own effects on destruction, which must happen
 * on the same thread.
 */
#include "platform/process/sigpipe_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform::process {

SigpipeGuard::SigpipeGuard() {
  sigemptyset(&sigpipe_);
  sigaddset(&sigpipe_, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &sigpipe_, &old);
  was_blocked_ = sigismember(&old, SIGPIPE) == 1;
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
  if (raised_ && !was_pending_) {
    const timespec no_wait{};
    // The zero timeout makes this a poll: nothing pending ends the loop.
    while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  // Comes after the drain, since unblocking delivers a pending signal at once.
  if (!was_blocked_) pthread_sigmask(SIG_UNBLOCK, &sigpipe_, nullptr);
}

}  // namespace platform::process

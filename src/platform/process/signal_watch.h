// Long waits on the thread that takes the host's signals wake now and then to run their
// handlers, so that Ctrl-C reaches the host at once instead of at the end of the wait.
// Every wait here also ends early when its cancellation scope is cancelled.
#pragma once

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/host/host.h"
#include "platform/process/cancellation.h"
#include "platform/process/deadline.h"

namespace platform::process {

// How long such a wait goes without looking at pending signals or its scope.
inline constexpr std::chrono::milliseconds SIGNAL_LOOK_INTERVAL{100};

// `left` (nullopt: no limit) capped at the look interval when `watching`.
std::optional<timespec> capped_for_signals(std::optional<timespec> left, bool watching);

enum class WaitEnd { Ready, DeadlinePassed, Cancelled };

// Waits on `cv` (with `lock` held) until `ready()`, the deadline or the scope's
// cancellation. The host's signal exception is thrown from here, with the lock held again.
template <class Ready>
WaitEnd watched_wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const Deadline& deadline,
                     const Cancellation& scope, Ready ready) {
  const bool watching = host().takes_signals();
  while (true) {
    if (ready()) return WaitEnd::Ready;
    if (scope.cancelled()) return WaitEnd::Cancelled;
    if (deadline.passed()) return WaitEnd::DeadlinePassed;
    auto slice = Deadline::Clock::now() + SIGNAL_LOOK_INTERVAL;
    if (const auto end = deadline.when(); end && *end < slice) slice = *end;
    cv.wait_until(lock, slice);
    if (watching && !ready()) {
      lock.unlock();
      try {
        host().check_signals();
      } catch (...) {
        lock.lock();
        throw;
      }
      lock.lock();
    }
  }
}

}  // namespace platform::process

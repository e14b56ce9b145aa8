/*
 * Bounds a wait by the look interval, and only on a watching thread.
 */
#include "platform/process/signal_watch.h"

namespace platform::process {

std::optional<timespec> capped_for_signals(std::optional<timespec> left, bool watching) {
  if (!watching) return left;
  constexpr long kLookNanos = std::chrono::nanoseconds(SIGNAL_LOOK_INTERVAL).count();
  // Split because tv_nsec must stay below one second: 100 ms gives 0 s and 100,000,000 ns.
  return shorter(left, timespec{kLookNanos / 1000000000L, kLookNanos % 1000000000L});
}

}  // namespace platform::process

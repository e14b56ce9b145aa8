#include "platform/process/signal_watch.h"

namespace platform::process {

std::optional<timespec> capped_for_signals(std::optional<timespec> left, bool watching) {
  if (!watching) return left;
  constexpr long kLookNanos = std::chrono::nanoseconds(SIGNAL_LOOK_INTERVAL).count();
  const timespec look{kLookNanos / 1000000000L, kLookNanos % 1000000000L};
  if (!left || left->tv_sec > look.tv_sec || (left->tv_sec == look.tv_sec && left->tv_nsec > look.tv_nsec)) return look;
  return left;
}

}  // namespace platform::process

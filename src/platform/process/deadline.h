// One deadline for a whole run, on the monotonic clock so that wall-clock jumps do not
// stretch or cut it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform::process {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // <= 0, NaN, infinity or absurdly long (past any real run): no deadline.
  static Deadline after_seconds(double seconds);
  static Deadline none() { return Deadline(); }
  // A fixed point on the monotonic clock; one already past gives a single check.
  static Deadline at(Clock::time_point when) {
    Deadline d;
    d.at_ = when;
    return d;
  }
  static Deadline earlier(const Deadline& a, const Deadline& b);

  bool is_set() const { return at_.has_value(); }
  bool passed() const { return at_ && Clock::now() >= *at_; }
  // Time left as a timespec for ppoll (zero once passed); nullopt when there is no deadline.
  std::optional<timespec> remaining() const;
  // The point itself; nullopt when there is no deadline.
  std::optional<Clock::time_point> when() const { return at_; }

 private:
  std::optional<Clock::time_point> at_;
};

// The shorter of a wait (nullopt: no limit) and `b`.
inline std::optional<timespec> shorter(std::optional<timespec> a, timespec b) {
  if (!a || b.tv_sec < a->tv_sec || (b.tv_sec == a->tv_sec && b.tv_nsec < a->tv_nsec)) return b;
  return a;
}

// Naps between exit checks for a child without a pidfd, growing as subprocess's do.
class Backoff {
 public:
  timespec next() {
    const timespec ts{0, delay_us_ * 1000};
    delay_us_ = std::min(delay_us_ * 2, 50000L);
    return ts;
  }

 private:
  long delay_us_ = 500;
};

}  // namespace platform::process

// One deadline for a whole run, on the monotonic clock so that wall-clock jumps do not
// stretch or cut it.
#pragma once

#include <time.h>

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

 private:
  std::optional<Clock::time_point> at_;
};

}  // namespace platform::process

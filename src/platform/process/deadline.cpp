/*
 * Turns a duration into a fixed point on the steady clock, and that point back into the time left
 * for a poll; an empty point means no limit.
 */
#include "platform/process/deadline.h"

#include <cmath>

namespace platform::process {

namespace {
// A century: longer than any run, short enough to stay clear of clock overflow.
constexpr double kLongestDeadlineSeconds = 100.0 * 365 * 24 * 3600;
}  // namespace

Deadline Deadline::after_seconds(double seconds) {
  Deadline d;
  // NaN fails every ordered comparison, so the negated test catches it along with zero and
  // negatives.
  if (!(seconds > 0) || !std::isfinite(seconds) || seconds > kLongestDeadlineSeconds) return d;
  d.at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(seconds));
  return d;
}

Deadline Deadline::earlier(const Deadline& a, const Deadline& b) {
  if (!a.at_) return b;
  if (!b.at_) return a;
  return *a.at_ <= *b.at_ ? a : b;
}

std::optional<timespec> Deadline::remaining() const {
  if (!at_) return std::nullopt;
  auto left = *at_ - Clock::now();
  // ppoll rejects a negative timeout, while zero makes it return at once.
  if (left < Clock::duration::zero()) left = Clock::duration::zero();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
  // With 1.25 s left, tv_sec is 1 and tv_nsec 250000000.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(secs.count());
  ts.tv_nsec = static_cast<long>(nanos.count());
  return ts;
}

}  // namespace platform::process

#include "platform/clock/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

#include "platform/host/error.h"

namespace platform::clock {

namespace {

double read_clock(clockid_t id) {
  struct timespec ts;
  ::clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string format(const struct tm& tm, const char* pattern) {
  char buf[64];
  size_t n = ::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// datetime's range, years 1 to 9999, in epoch seconds.
constexpr double kMinEpoch = -62135596800.0;
constexpr double kMaxEpoch = 253402300800.0;

// Whole seconds as datetime.fromtimestamp sees them: rounded half-even to the
// microsecond first, so 0.9999996 is already the next second.
time_t whole_seconds(double epoch) {
  double sec = std::floor(epoch);
  double micros = std::nearbyint((epoch - sec) * 1e6);
  if (micros >= 1e6) sec += 1;
  return static_cast<time_t>(sec);
}

}  // namespace

double now() { return read_clock(CLOCK_REALTIME); }

double monotonic() { return read_clock(CLOCK_MONOTONIC); }

std::string utc_stamp() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::gmtime_r(&ts.tv_sec, &tm);
  return format(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string utc_stamp(double epoch_seconds) {
  if (!(epoch_seconds >= kMinEpoch && epoch_seconds < kMaxEpoch))
    throw_value_error("timestamp out of range for platform time_t");
  time_t t = whole_seconds(epoch_seconds);
  struct tm tm;
  ::gmtime_r(&t, &tm);
  return format(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string local_stamp() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::localtime_r(&ts.tv_sec, &tm);
  return format(tm, "%Y%m%d_%H%M%S");
}

void sleep_for(double seconds) {
  if (!(seconds > 0)) return;
  // A deadline on the monotonic clock: interruptions resume toward the same end.
  constexpr double kLongest = 1e9;  // about 31 years; beyond that is "forever" anyway
  if (seconds > kLongest) seconds = kLongest;
  struct timespec end;
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  double whole = std::floor(seconds);
  end.tv_sec += static_cast<time_t>(whole);
  end.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
}

}  // namespace platform::clock

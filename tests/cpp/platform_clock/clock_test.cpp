/*
 * Checks the clock helpers: stamp formatting against fixed instants, and the running clocks and
 * sleep by shape and lower bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "platform/clock/clock.h"
#include "platform/host/error.h"

namespace {

namespace clock = platform::clock;

// Fractions are dropped downwards after rounding to microseconds, so -0.5 falls in the last second
// of 1969. NaN and 1e300 have no calendar date and must throw.
TEST(Clock, UtcStampOfKnownInstants) {
  struct Case {
    double epoch;
    const char* stamp;
  } cases[] = {
      {0.0, "1970-01-01T00:00:00Z"},
      {1741064767.9, "2025-03-04T05:06:07Z"},
      {1741064767.9999996, "2025-03-04T05:06:08Z"},  // rounds to the microsecond first
      {-0.5, "1969-12-31T23:59:59Z"},
      {951782400.0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock::utc_stamp(c.epoch), c.stamp) << c.epoch;
  EXPECT_THROW(clock::utc_stamp(NAN), platform::Error);
  EXPECT_THROW(clock::utc_stamp(1e300), platform::Error);
}

TEST(Clock, StampsHaveTheirShapes) {
  EXPECT_TRUE(std::regex_match(clock::utc_stamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_TRUE(std::regex_match(clock::local_stamp(), std::regex(R"(\d{8}_\d{6})")));
}

TEST(Clock, NowAndMonotonic) {
  // The bound, a moment in 2020, would catch a clock that does not count from 1970.
  EXPECT_GT(clock::now(), 1.6e9);
  double a = clock::monotonic();
  clock::sleep_for(0.01);
  EXPECT_GE(clock::monotonic() - a, 0.01);
}

TEST(Clock, NonPositiveOrNanSleepReturnsAtOnce) {
  clock::sleep_for(-5);
  clock::sleep_for(NAN);
  clock::sleep_for(0);
}

}  // namespace

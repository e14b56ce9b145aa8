// round(x, n) as Python rounds floats: the exact binary value, ties to even.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/text.h"

namespace {

using platform::text::round_digits;

TEST(RoundDigits, MatchesPythonsRound) {
  // Values from Python: round(2.675, 2) == 2.67 (2.675 is below its decimal text), and so on.
  EXPECT_EQ(round_digits(2.675, 2), 2.67);
  EXPECT_EQ(round_digits(0.125, 2), 0.12);
  EXPECT_EQ(round_digits(0.375, 2), 0.38);
  EXPECT_EQ(round_digits(0.8125, 3), 0.812);
  EXPECT_EQ(round_digits(2.0 / 3.0, 3), 0.667);
  EXPECT_EQ(round_digits(0.016, 4), 0.016);
  EXPECT_EQ(round_digits(-1.00005, 4), -1.0001);
  EXPECT_EQ(round_digits(1.3e-05, 6), 1.3e-05);
  EXPECT_EQ(round_digits(1e300, 4), 1e300);
  EXPECT_EQ(round_digits(-0.0, 3), 0.0);
  EXPECT_TRUE(std::isnan(round_digits(std::nan(""), 3)));
  EXPECT_EQ(round_digits(std::numeric_limits<double>::infinity(), 3), std::numeric_limits<double>::infinity());
}

}  // namespace

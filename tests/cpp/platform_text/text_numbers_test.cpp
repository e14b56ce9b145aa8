// Reading and writing numbers: value kinds and the float edges that matter to callers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/text.h"

namespace text = platform::text;
using platform::Value;

namespace {

// The two int64 limits must still give small ints, and one step beyond either must give a big one.
// The value decides, not the length of the text: leading zeros, spaces and underscores do not push
// -42 into the big form.
TEST(TextNumbers, IntKindsAcrossTheInt64Edge) {
  struct Case {
    const char* in;
    bool small;
    const char* expect;  // str() of the result
  } cases[] = {
      {"9223372036854775807", true, "9223372036854775807"},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"9223372036854775808", false, "9223372036854775808"},
      {"-9223372036854775809", false, "-9223372036854775809"},
      {"  -000000000000000000000000042 ", true, "-42"},
      {"-00000000000000000000000000018446744073709551616", false, "-18446744073709551616"},
      {"1_000_000_000_000_000_000_000", false, "1000000000000000000000"},
      {"-0", true, "0"},
  };
  for (const auto& c : cases) {
    const auto v = text::parse_int(c.in);
    // Stops the test here on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(v->is_small_int(), c.small) << c.in;
    EXPECT_EQ(text::str_of(*v), c.expect) << c.in;
  }
}

// The literal "\x1c" "1" is split because a hex escape would otherwise swallow the digit. That
// control character is refused here, not stripped like a space.
TEST(TextNumbers, RefusedIntTexts) {
  for (const char* bad : {"", " ", "-", "1_", "_1", "1__2", "1.0", "0x1", "\x1c" "1", "1 2"})
    EXPECT_FALSE(text::parse_int(bad)) << bad;
  EXPECT_FALSE(text::parse_int(std::string(4301, '7')));  // Python's digit limit
  EXPECT_TRUE(text::parse_int(std::string(4300, '7')));
}

// The sign of zero needs signbit, as -0.0 == 0.0 holds. Huge exponents are not refused: they give
// infinity or a zero that keeps its sign.
TEST(TextNumbers, FloatSignsAndSpecials) {
  EXPECT_TRUE(std::signbit(*text::parse_float("-0")));
  EXPECT_TRUE(std::isnan(*text::parse_float(" -NaN ")));
  EXPECT_EQ(*text::parse_float("-iNfInItY"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*text::parse_float("1e999999999999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::signbit(*text::parse_float("-1e-999999999999999999999")));
  EXPECT_EQ(*text::parse_float("-1e-999999999999999999999"), 0.0);
  // C's strtod accepts this form and the hex one below, but Python's float() does not.
  EXPECT_FALSE(text::parse_float("nan(1)"));
  EXPECT_FALSE(text::parse_float("0x1p0"));
}

// Exponent form starts at 1e16 and below 1e-4, with at least two exponent digits, so 1.5e-7 prints
// as 1.5e-07. Whole numbers under that limit keep a trailing .0.
TEST(TextNumbers, ReprFloatLayout) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1.0, "1.0"}, {-0.0, "-0.0"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"}, {1e-05, "1e-05"},
      {0.0001, "0.0001"}, {1.5e-7, "1.5e-07"}, {1e100, "1e+100"}, {5e-324, "5e-324"}, {0.1, "0.1"},
      {-123.456, "-123.456"}, {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}, {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::repr_float(c.in), c.out);
}

}  // namespace

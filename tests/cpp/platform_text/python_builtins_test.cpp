/*
 * Pins Python's int() and in as applied to platform Values, plus the limit of a wide integer type.
 * Integers past int64 are compared by their decimal digits, which shows any lost precision.
 * Failures are told apart by error kind or just by the fact that they throw.
 */
#include "platform/text/python_builtins.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/error.h"

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// 9.3e18 lies just past the int64 maximum of about 9.22e18, so it needs the big form. Fractions
// are cut toward zero: -3.9 gives -3.
TEST(PyInt, WholeFloatsBeyondInt64AreExact) {
  EXPECT_EQ(text::py_int(Value(1e20)).big_int_digits(), "100000000000000000000");
  EXPECT_EQ(text::py_int(Value(-1180591620717411303424.0)).big_int_digits(), "-1180591620717411303424");
  EXPECT_EQ(text::py_int(Value(9.3e18)).big_int_digits(), "9300000000000000000");
  EXPECT_EQ(text::py_int(Value(-3.9)), Value(-3));
  EXPECT_EQ(text::py_int(Value(" 1_000 ")), Value(1000));
  EXPECT_EQ(text::py_int(Value(true)), Value(1));
}

TEST(PyInt, ErrorsAsPythonRaisesThem) {
  auto kind_of = [](const Value& v) {
    try {
      text::py_int(v);
    } catch (const platform::Error& e) {
      return e.kind();
    }
    // Reached when nothing is thrown, so a missing error fails the comparison.
    return platform::ErrorKind::Other;
  };
  EXPECT_EQ(kind_of(Value(std::nan(""))), platform::ErrorKind::ValueError);
  EXPECT_EQ(kind_of(Value(HUGE_VAL)), platform::ErrorKind::OverflowError);
  EXPECT_EQ(kind_of(Value("2.5")), platform::ErrorKind::ValueError);
  EXPECT_EQ(kind_of(Value()), platform::ErrorKind::TypeError);
}

TEST(PyIn, MembersKeysAndSubstrings) {
  EXPECT_TRUE(text::py_in(Value("a"), Value::set({Value("a")})));
  EXPECT_TRUE(text::py_in(Value("k"), Value(Map{{"k", Value(1)}})));
  EXPECT_TRUE(text::py_in(Value("rat"), Value("strategic")));
  EXPECT_FALSE(text::py_in(Value(1), Value::list({Value("1")})));
  EXPECT_THROW(text::py_in(Value("a"), Value(3)), platform::Error);
  // Only a string can be sought inside a string, so this throws, whereas a type mismatch in a list
  // is merely false.
  EXPECT_THROW(text::py_in(Value(1), Value("abc")), platform::Error);
}

// The 24-digit number passes unchanged, while forty nines are clamped to 10^30.
TEST(WideInt, RoundTripsAndHoldsAtItsBound) {
  EXPECT_EQ(text::int_value(text::wide_int(Value::big_int("-123456789012345678901234"))).big_int_digits(),
            "-123456789012345678901234");
  EXPECT_EQ(text::int_value(text::wide_int(Value::big_int(std::string(40, '9')))).big_int_digits(),
            "1" + std::string(30, '0'));
}

}  // namespace

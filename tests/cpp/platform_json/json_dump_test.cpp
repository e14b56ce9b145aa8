/*
 * Pins down the exact text that JSON dumping gives under its options, and the kind and message of
 * the errors it raises. The tests build Value trees, some through helpers for deep nesting or keys
 * that are not text, dump them and compare whole strings, so a changed blank or line break shows
 * up. The expected forms are those of Python's json module.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/json/json.h"
#include "platform/value/map_keys.h"

namespace {

using platform::Array;
using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;
namespace json = platform::json;

// A host object without a JSON form, used to reach the refusal and the default function. The test
// picks the type name, which the error message draws on.
class Opaque : public platform::HostObject {
 public:
  explicit Opaque(std::string type) : type_(std::move(type)) {}
  std::string type_name() const override { return type_; }
  std::string text() const override { return "<opaque>"; }

 private:
  std::string type_;
};

// The keys are out of order (b, a, n) and an empty list and map are included, so one value shows
// insertion order, sorting and empty containers staying on one line.
Value sample() {
  Map inner{{"x", Value::list({Value(1), Value(2.5)})}, {"e", Value::list()}, {"m", Value(Map{})}};
  return Value(Map{{"b", Value(true)}, {"a", Value(inner)}, {"n", Value()}});
}

TEST(JsonDump, DefaultSeparatorsFollowIndent) {
  EXPECT_EQ(json::dumps(sample()),
            R"({"b": true, "a": {"x": [1, 2.5], "e": [], "m": {}}, "n": null})");
  EXPECT_EQ(json::dumps_indent2(sample()),
            "{\n  \"b\": true,\n  \"a\": {\n    \"x\": [\n      1,\n      2.5\n    ],\n"
            "    \"e\": [],\n    \"m\": {}\n  },\n  \"n\": null\n}");
  // Sorting reaches nested maps as well: x, e, m turns into e, m, x.
  EXPECT_EQ(json::dumps_compact_sorted(sample()), R"({"a":{"e":[],"m":{},"x":[1,2.5]},"b":true,"n":null})");
}

TEST(JsonDump, IndentZeroAndNegativeStillBreakLines) {
  json::DumpOptions o;
  // Zero still puts each item on its own line, only without leading blanks, and a negative indent
  // acts the same.
  o.indent = 0;
  EXPECT_EQ(json::dumps(Value::list({Value(1), Value(2)}), o), "[\n1,\n2\n]");
  o.indent = -3;
  EXPECT_EQ(json::dumps(Value::list({Value(1)}), o), "[\n1\n]");
}

TEST(JsonDump, ExplicitSeparatorsWithIndentKeepTrailingBlank) {
  json::DumpOptions o;
  o.indent = 1;
  // Separators given explicitly are used as they stand, so the blank of ", " stays before the line
  // break. The default with an indent leaves none there.
  o.separators = std::make_pair(std::string(", "), std::string(" = "));
  EXPECT_EQ(json::dumps(Value(Map{{"a", Value(1)}, {"b", Value(2)}}), o), "{\n \"a\" = 1, \n \"b\" = 2\n}");
}

TEST(JsonDump, Numbers) {
  // A float stays recognisable as one: 1.0 is not shortened to 1, -0.0 keeps its sign, and
  // exponents have at least two digits.
  EXPECT_EQ(json::dumps(Value::list({Value(-0.0), Value(1e16), Value(1e-5), Value(0.1), Value(1.0)})),
            "[-0.0, 1e+16, 1e-05, 0.1, 1.0]");
  EXPECT_EQ(json::dumps(Value::big_int("-123456789012345678901234567890")), "-123456789012345678901234567890");
  // This value has no positive counterpart in int64, so negating it before printing would
  // overflow.
  EXPECT_EQ(json::dumps(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json::dumps(Value::list({Value(std::nan("")), Value(inf), Value(-inf)})), "[NaN, Infinity, -Infinity]");
}

TEST(JsonDump, AllowNanFalseRefusesEveryNonFiniteFloat) {
  json::DumpOptions o;
  o.allow_nan = false;
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    try {
      json::dumps(Value::list({Value(d)}), o);
      FAIL() << "no error for " << d;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ValueError);
      EXPECT_STREQ(e.what(), "Out of range float values are not JSON compliant");
    }
  }
  EXPECT_EQ(json::dumps(Value(1.5), o), "1.5");
  // The message depends on the layout: with an indent it ends with the offending value, while the
  // loop above expects none.
  o.indent = 2;
  try {
    json::dumps(Value::list({Value(-std::numeric_limits<double>::infinity())}), o);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Out of range float values are not JSON compliant: -inf");
  }
}

TEST(JsonDump, StringsEscapeAsPython) {
  // Covers the short escapes, control bytes, DEL, a two-byte character, U+1F600 and the lone
  // surrogate U+D800 (ED A0 80). The slash needs no escape.
  const std::string s = "q\"b\\/\b\f\n\r\t\x01\x1f\x7f" "\xC3\xA9" "\xF0\x9F\x98\x80" "\xED\xA0\x80";
  // U+1F600 is written as a pair: 1F600 - 10000 = F600, whose high ten bits are 3D and low ten
  // 200, giving d83d and de00.
  EXPECT_EQ(json::dumps(Value(s)),
            R"("q\"b\\/\b\f\n\r\t\u0001\u001f\u007f\u00e9\ud83d\ude00\ud800")");
  json::DumpOptions raw;
  // Now only the quote, the backslash and bytes below 0x20 are escaped. DEL and the multi-byte
  // sequences pass through unchanged, the lone surrogate included.
  raw.ensure_ascii = false;
  EXPECT_EQ(json::dumps(Value(s), raw),
            "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f" "\xC3\xA9" "\xF0\x9F\x98\x80" "\xED\xA0\x80\"");
  // The length is given because a plain C string would end at the zero byte.
  EXPECT_EQ(json::dumps(Value(std::string("a\0b", 3))), R"("a\u0000b")");
}

TEST(JsonDump, KeysAreEscapedAndSortedByCodePoint) {
  // U+FF41 and U+1F600 tell two orders apart: by UTF-16 units d83d would come before ff41, by code
  // point it comes after.
  Map m{{"\xC3\xA9", Value(1)}, {"z", Value(2)}, {"\xF0\x9F\x98\x80", Value(3)}, {"\xEF\xBD\x81", Value(4)}};
  json::DumpOptions o;
  o.sort_keys = true;
  EXPECT_EQ(json::dumps(Value(m), o), R"({"z": 2, "\u00e9": 1, "\uff41": 4, "\ud83d\ude00": 3})");
}

TEST(JsonDump, TuplesAreLists) {
  EXPECT_EQ(json::dumps(Value::tuple({Value("a"), Value::tuple()})), R"(["a", []])");
}

TEST(JsonDump, NoJsonFormIsTypeErrorUnlessDefaultGiven) {
  // Only the part after the last dot, Widget, may appear in the message.
  auto host = std::make_shared<Opaque>("pkg.module.Widget");
  struct Case {
    Value v;
    const char* message;
  } cases[] = {
      {Value::set({Value(1)}), "Object of type set is not JSON serializable"},
      {Value(platform::HostRef(host)), "Object of type Widget is not JSON serializable"},
  };
  for (const auto& c : cases) {
    try {
      json::dumps(Value::list({c.v}));
      FAIL() << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::TypeError);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  json::DumpOptions o;
  o.indent = 2;
  // The replacement is dumped like an ordinary value, so the list made from the set gets the
  // indentation of its place.
  o.default_fn = [](const Value& v) { return v.is_set() ? Value::list(v.as_array()) : Value("host"); };
  EXPECT_EQ(json::dumps(Value(Map{{"s", Value::set({Value(1)})}, {"h", Value(platform::HostRef(host))}}), o),
            "{\n  \"s\": [\n    1\n  ],\n  \"h\": \"host\"\n}");
}

TEST(JsonDump, EndlessDefaultChainIsBounded) {
  json::DumpOptions o;
  // Each set is replaced by another set, so only a bound on the depth can end the dump.
  o.default_fn = [](const Value&) { return Value::set(); };
  try {
    json::dumps(Value::set(), o);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::RecursionError);
  }
}

// depth counts the lists wrapped around an empty innermost one: nested(2) is [[[]]].
Value nested(int depth) {
  Value v = Value::list();
  for (int i = 0; i < depth; ++i) {
    Array outer;
    outer.push_back(std::move(v));
    v = Value::list(std::move(outer));
  }
  return v;
}

TEST(JsonDump, DeepNestingIsRefusedNotCrashed) {
  EXPECT_THROW(json::dumps(nested(5000)), Error);
  // 900 wrappers and the innermost list make 901 pairs of brackets, 1802 characters in all.
  EXPECT_EQ(json::dumps(nested(900)).size(), 2u * 901u);
}

}  // namespace

namespace {

// Passes each key through map_key, so a key may be a number, a boolean or null as well as text.
// The callers must give distinct keys, and the map keeps their order.
Value keyed(std::initializer_list<std::pair<Value, Value>> entries) {
  std::vector<Map::Entry> out;
  for (const auto& [k, v] : entries) out.emplace_back(platform::map_key(k), v);
  return Value(Map::from_unique_entries(std::move(out)));
}

TEST(JsonDump, KeysThatAreNotTextAreWrittenAsTheirJsonText) {
  // The integer 2 and the text "2" are different keys but share one JSON form, so the output holds
  // that name twice.
  const Value m = keyed({{Value(2), Value("a")}, {Value(true), Value("b")}, {Value(), Value("c")},
                         {Value(2.5), Value("d")}, {Value::big_int("-100000000000000000000"), Value(1)},
                         {Value("2"), Value("text")}});
  EXPECT_EQ(json::dumps(m),
            R"({"2": "a", "true": "b", "null": "c", "2.5": "d", "-100000000000000000000": 1, "2": "text"})");
  // Turning a stored key into a value and back must give the same key.
  for (const auto& [key, _] : m.as_map()) EXPECT_EQ(platform::map_key(platform::key_value(key)), key);
  // A lookup by text finds the text key and not the integer 2.
  EXPECT_TRUE(m.as_map().find("2") != nullptr && m.as_map().find("2")->as_str() == "text");
}

TEST(JsonDump, SortKeysOrdersNumbersByValueAndRefusesMixedKinds) {
  json::DumpOptions o;
  o.sort_keys = true;
  // false counts as 0 and so falls between -1e300 and 9.5. The big integer is ordered by value
  // among the floats and small integers.
  const Value numbers = keyed({{Value(10), Value(1)}, {Value(9.5), Value(2)}, {Value(false), Value(3)},
                               {Value::big_int("100000000000000000000"), Value(4)}, {Value(-1e300), Value(5)}});
  EXPECT_EQ(json::dumps(numbers, o), R"({"-1e+300": 5, "false": 3, "9.5": 2, "10": 1, "100000000000000000000": 4})");
  try {
    // Text and numbers have no common order, so sorting them is an error instead of an arbitrary
    // sequence.
    json::dumps(keyed({{Value("a"), Value(1)}, {Value(3), Value(2)}}), o);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::TypeError);
    EXPECT_STREQ(e.what(), "'<' not supported between instances of 'int' and 'str'");
  }
}

}  // namespace

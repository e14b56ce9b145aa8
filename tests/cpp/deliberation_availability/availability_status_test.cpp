/*
 * Checks the availability report: what it says of each configured seat, how it judges holds at a
 * given time, and that unusable input still gives a complete report. Tests that need holds write
 * raw expiries into the sandboxed cache, pass in a registry map of seats and read the nested value
 * that comes back. Candidate holds are judged by the `now` passed in, route holds by the real
 * clock as well, and several tests turn on that difference.
 */
#include "deliberation/availability/status_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cache_sandbox.h"
#include "deliberation/availability/cache_store.h"
#include "platform/clock/clock.h"

namespace av = deliberation::availability;
using availability_testing::CacheSandbox;
using platform::Map;
using platform::Value;

namespace {

class Status : public CacheSandbox {
 protected:
  // Sets the expiry outright, so it can lie far from the real clock or be infinite or NaN.
  void store(const std::string& key, double expiry) {
    av::update_availability_cache([&](av::AvailabilityCache& c) { c.set(key, Value(expiry)); });
  }
  static Value seat(Map m) { return Value(std::move(m)); }
};

TEST_F(Status, EmptyCacheFourSeats) {
  Map reg{{"grok", seat({{"model", Value("grok-4.3")}})},
          {"gemini", seat({{"model", Value("gemini-2.5-flash")}, {"enabled", Value(false)}})},
          {"openai", seat({{"model", Value("gpt-4o")}})},
          {"anthropic", seat({{"model", Value("claude-sonnet")}, {"format", Value("anthropic")}})}};
  Value r = av::model_availability_status(Value(reg), Value(100));
  // The order of the keys is checked as well as their presence, here and for each seat below.
  ASSERT_EQ(r.as_map().entries()[0].first, "models");
  // The time was passed as the integer 100 but is reported as a float.
  EXPECT_TRUE(r.get("now").is_float());
  EXPECT_EQ(r.get("now").as_float(), 100.0);
  EXPECT_EQ(r.get("ttl_seconds"), Value(3600));
  const Map& models = r.get("models").as_map();
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models.entries()[1].first, "gemini");  // disabled seats are listed, in order
  for (const auto& [id, e] : models) {
    SCOPED_TRACE(id);
    const std::vector<std::string> keys = {"account_route", "cached_unavailable_until", "route_unavailable_until",
                                           "candidates", "unavailable"};
    // Stops here on a wrong size, because the loop below indexes the entries by position.
    ASSERT_EQ(e.as_map().size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(e.as_map().entries()[i].first, keys[i]);
    EXPECT_TRUE(e.get("cached_unavailable_until").is_null());
    EXPECT_TRUE(e.get("route_unavailable_until").is_null());
    EXPECT_EQ(e.get("unavailable"), Value(false));
    for (const auto& [m, v] : e.get("candidates").as_map()) EXPECT_TRUE(v.is_null());
  }
  // A seat with no key configured still gets a route, with fixed words standing in for the absent
  // parts.
  EXPECT_EQ(models.get("anthropic").get("account_route"), Value("api:anthropic:nokey:noenv"));
  EXPECT_FALSE(file_exists());  // the report writes nothing
}

TEST_F(Status, CandidateHoldsJudgedAgainstNow) {
  // Far in the past for the real clock. The hold of t:a ends at 1000050 and still counts, because
  // candidates are judged by this time alone.
  const double now = 1000000.0;
  store("s:a", now - 3600);
  store("s:b", now);
  store("t:a", now + 50);
  store("u:x", std::numeric_limits<double>::infinity());
  store("u:y", std::nan(""));
  const std::string before = file();
  Map reg{{"s", seat({{"model_candidates", Value::list({Value("a"), Value(""), Value("b"), Value("a")})}})},
          {"t", seat({{"model_candidates", Value::list({Value("a"), Value("z")})}})},
          {"u", seat({{"model_candidates", Value::list({Value("y"), Value("x")})}})}};
  Value r = av::model_availability_status(Value(reg), Value(now));
  const Value& s = r.get("models").get("s");
  EXPECT_EQ(s.get("candidates").as_map().size(), 2u);  // empty skipped, repeat kept once
  // An expiry that is over is still listed with its candidate; it just does not make the seat
  // unavailable. An expiry equal to now, as for "b", is over too.
  EXPECT_EQ(s.get("candidates").get("a"), Value(now - 3600));
  EXPECT_EQ(s.get("candidates").get("b"), Value(now));
  EXPECT_EQ(s.get("unavailable"), Value(false));
  const Value& t = r.get("models").get("t");
  EXPECT_EQ(t.get("cached_unavailable_until"), Value(now + 50));
  EXPECT_TRUE(t.get("candidates").get("z").is_null());
  // One held candidate is enough: "z" has no hold, yet the seat is reported as unavailable.
  EXPECT_EQ(t.get("unavailable"), Value(true));
  const Value& u = r.get("models").get("u");
  // "y" comes first in the list, so its NaN is met before the infinity and must not stick as the
  // latest end.
  EXPECT_TRUE(std::isinf(u.get("cached_unavailable_until").as_float()));
  EXPECT_TRUE(std::isnan(u.get("candidates").get("y").as_float()));
  // Expired entries are reported but not removed: the file is the same text as before.
  EXPECT_EQ(file(), before);
}

// An empty candidate list, or one with only empty text and null, falls back to the seat's single
// model. With neither there are no candidates. A configuration that is not a map is treated as one
// without settings and still gets a route from the seat's name.
TEST_F(Status, CandidateListFallbacks) {
  Map reg{{"empty", seat({{"model_candidates", Value::list()}, {"model", Value("m")}})},
          {"blanks", seat({{"model_candidates", Value::list({Value(""), Value()})}, {"model", Value("m")}})},
          {"none", seat({})},
          {"odd", Value("not a map")}};
  Value r = av::model_availability_status(Value(reg), Value(1.0));
  EXPECT_TRUE(r.get("models").get("empty").get("candidates").as_map().contains("m"));
  EXPECT_TRUE(r.get("models").get("blanks").get("candidates").as_map().contains("m"));
  EXPECT_TRUE(r.get("models").get("none").get("candidates").as_map().empty());
  EXPECT_TRUE(r.get("models").get("odd").get("candidates").as_map().empty());
  EXPECT_EQ(r.get("models").get("odd").get("account_route"), Value("api:odd:nokey:noenv"));
}

// A route hold is reported only if it ends after the real clock and after `now`; a candidate hold
// needs only the latter.
TEST_F(Status, RouteHoldNeedsBothTheClockAndNow) {
  const double clock_now = platform::clock::now();
  store("route:cli:claude-cli", clock_now + 1000);
  store("c:m", clock_now + 10);
  Map reg{{"c", seat({{"backend", Value("cli")}, {"cli_command", Value("claude")}, {"model", Value("m")}})}};

  // Without a `now` the report takes the clock's time.
  Value r = av::model_availability_status(Value(reg));
  const Value& c = r.get("models").get("c");
  EXPECT_EQ(c.get("account_route"), Value("cli:claude-cli"));
  EXPECT_EQ(c.get("route_unavailable_until"), Value(clock_now + 1000));
  EXPECT_EQ(c.get("cached_unavailable_until"), Value(clock_now + 1000));  // the later of the two
  EXPECT_GE(r.get("now").as_float(), clock_now);

  // now after the route hold: the route is free at that time.
  r = av::model_availability_status(Value(reg), Value(clock_now + 2000));
  EXPECT_TRUE(r.get("models").get("c").get("route_unavailable_until").is_null());

  // now before a route hold the clock already sees as over: still null, while a
  // candidate hold with the same end is in force.
  store("route:cli:claude-cli", clock_now - 100);
  store("c:m", clock_now - 100);
  // With the clock at 1000 both holds end at 900 and now is 800. The candidate is held, since 900
  // is later than 800, but the route lookup compares 900 with 1000 and finds it over.
  r = av::model_availability_status(Value(reg), Value(clock_now - 200));
  EXPECT_TRUE(r.get("models").get("c").get("route_unavailable_until").is_null());
  EXPECT_EQ(r.get("models").get("c").get("cached_unavailable_until"), Value(clock_now - 100));
}

// An empty map, a list and plain text all give a report without seats, and a time that cannot be
// read is replaced by a float.
TEST_F(Status, UnusableInputsGiveAWellFormedReport) {
  for (const Value& configs : {Value(Map{}), Value::list({Value("a")}), Value("x")}) {
    Value r = av::model_availability_status(configs, Value("not a time"));
    EXPECT_TRUE(r.get("models").as_map().empty());
    EXPECT_TRUE(r.get("now").is_float());
  }
  // A seat whose route cannot be derived (no ai.quota_groups on this host).
  Map reg{{"g", seat({{"backend", Value("cli")}, {"cli_command", Value("gemini")}, {"model", Value("m")}})}};
  // True is taken as the number 1, hence the time 1.0. The seat stays in the report, with an empty
  // route.
  Value r = av::model_availability_status(Value(reg), Value(true));
  EXPECT_EQ(r.get("now").as_float(), 1.0);
  EXPECT_EQ(r.get("models").get("g").get("account_route"), Value(""));
}

}  // namespace

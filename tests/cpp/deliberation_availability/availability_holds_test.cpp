// Candidate-model and account-route holds: set, extended (never shortened), cleared,
// expired, and shared through related route keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "cache_sandbox.h"
#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/candidate_holds.h"
#include "deliberation/availability/route_holds.h"
#include "deliberation/availability/route_key.h"
#include "platform/clock/clock.h"

namespace av = deliberation::availability;
using availability_testing::CacheSandbox;
using platform::Map;
using platform::Value;

namespace {

// Adds direct access to the stored expiries, so that a test can set up a state straight away and
// check the raw number. Candidate holds lie under "seat:model", route holds under "route:"
// followed by the route key.
class Holds : public CacheSandbox {
 protected:
  double stored(const std::string& key) { return av::read_availability_cache().get(key).as_float(); }
  // Overwrites the entry whatever it held, so unlike the mark functions it can also shorten a
  // hold.
  void store(const std::string& key, double expiry) {
    av::update_availability_cache([&](av::AvailabilityCache& c) { c.set(key, Value(expiry)); });
  }
  // The expiry of a hold of `seconds` marked between `before` and the call's return.
  void expect_hold(const std::string& key, double before, double seconds) {
    // The mark reads the clock somewhere between the two readings, so the expiry is only known as
    // a range: with 100.0 before, 100.2 after and a hold of 120, it lies from 220.0 to 220.2.
    const double after = platform::clock::now();
    const double v = stored(key);
    EXPECT_GE(v, before + seconds);
    EXPECT_LE(v, after + seconds);
  }
};

// Null and zero stand for the default of 3600 seconds. Other holds are cut to whole seconds,
// numeric text is accepted and true counts as 1. A negative hold is kept as it is and does not
// fall back to the default.
TEST_F(Holds, CandidateMarkDefaultsAndTruncation) {
  struct Case {
    Value hold;
    double seconds;
  };
  const Case cases[] = {{Value(), 3600}, {Value(0), 3600}, {Value(0.0), 3600}, {Value(120), 120},
                        {Value(120.9), 120}, {Value("86400"), 86400}, {Value(true), 1}, {Value(-5), -5}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own model. On a shared one the first hold of 3600 would win over the
    // later 120, because holds are never shortened.
    const std::string model = "m" + std::to_string(n++);
    const double before = platform::clock::now();
    av::mark_model_unavailable(Value("seat"), Value(model), c.hold);
    expect_hold("seat:" + model, before, c.seconds);
  }
  EXPECT_TRUE(av::is_model_unavailable_cached(Value("seat"), Value("m0")));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("seat"), Value("m7")));  // negative hold: in the past
}

// 0.5 is not zero, so the default does not apply; it is then cut to 0 and the hold ends at the
// moment it is made. Cutting first and testing for zero afterwards would hold the model for an
// hour.
TEST_F(Holds, HalfASecondHoldsNothing) {
  const double before = platform::clock::now();
  av::mark_model_unavailable(Value("seat"), Value("m"), Value(0.5));
  expect_hold("seat:m", before, 0);
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("seat"), Value("m")));
}

// Text that is no number, NaN, a list and infinity have no whole number of seconds. The error must
// come before the write, so not even an empty cache file may appear.
TEST_F(Holds, UnconvertibleHoldFailsBeforeTheCacheIsTouched) {
  EXPECT_THROW(av::mark_model_unavailable(Value("s"), Value("m"), Value("soon")), platform::Error);
  EXPECT_THROW(av::mark_model_unavailable(Value("s"), Value("m"), Value(std::nan(""))), platform::Error);
  EXPECT_THROW(av::mark_model_unavailable(Value("s"), Value("m"), Value::list({Value(1)})), platform::Error);
  EXPECT_THROW(av::mark_account_route_unavailable("api:x:y", Value(std::numeric_limits<double>::infinity())),
               platform::Error);
  EXPECT_FALSE(file_exists());
}

TEST_F(Holds, CandidateHoldIsExtendedNeverShortened) {
  av::mark_model_unavailable(Value("s"), Value("m"), Value(86400));
  const double long_hold = stored("s:m");
  av::mark_model_unavailable(Value("s"), Value("m"), Value(120));
  // Compared exactly, not as a range: the shorter mark must leave the stored expiry as it was.
  EXPECT_EQ(stored("s:m"), long_hold);

  // The other order, on a second model so that the long hold above plays no part.
  av::mark_model_unavailable(Value("s"), Value("n"), Value(120));
  const double before = platform::clock::now();
  av::mark_model_unavailable(Value("s"), Value("n"), Value(86400));
  expect_hold("s:n", before, 86400);
}

// What counts is the end time, not the length of the hold: now + 120 is later than now - 10, so
// the short hold replaces the old entry.
TEST_F(Holds, CandidateShortHoldAfterAnExpiredLongOne) {
  store("s:m", platform::clock::now() - 10);
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("s"), Value("m")));
  const double before = platform::clock::now();
  av::mark_model_unavailable(Value("s"), Value("m"), Value(120));
  expect_hold("s:m", before, 120);
}

// A candidate is held only while its expiry is later than the clock. Seat and model are both
// matched with their case, and a hold on one seat says nothing about another.
TEST_F(Holds, CandidateTestIsStrictAndKeysAreExact) {
  store("s:m", platform::clock::now() + 100);
  EXPECT_TRUE(av::is_model_unavailable_cached(Value("s"), Value("m")));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("S"), Value("m")));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("t"), Value("m")));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("s"), Value("M")));
  // By the time of the check the clock stands at this expiry or past it, and an equal time already
  // counts as over.
  store("s:past", platform::clock::now());
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("s"), Value("past")));
  store("s:forever", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(av::is_model_unavailable_cached(Value("s"), Value("forever")));
  // NaN compares false with every number, so such an entry holds nothing, whereas infinity never
  // runs out.
  store("s:nan", std::nan(""));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("s"), Value("nan")));
}

TEST_F(Holds, CandidateClearRemovesOnlyItsEntry) {
  av::mark_model_unavailable(Value("s"), Value("m"), Value(3600));
  // Same model under another seat, with an expiry long past. It must survive, which shows that
  // clearing neither matches by model nor sweeps out expired entries.
  store("other:m", 5.0);
  av::mark_model_available(Value("s"), Value("m"));
  EXPECT_FALSE(av::is_model_unavailable_cached(Value("s"), Value("m")));
  // Clearing a candidate without an entry is allowed and changes nothing.
  av::mark_model_available(Value("s"), Value("never-held"));
  EXPECT_EQ(file(), R"({"other:m": 5.0})");
}

// Each mark reads the cache, changes it and writes it back. If two of these could overlap, one
// would overwrite the other's entry.
TEST_F(Holds, ParallelMarksOfDifferentCandidatesAllLand) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t)
    threads.emplace_back([t] {
      av::mark_model_unavailable(Value("seat" + std::to_string(t)), Value("m"), Value(600));
      av::mark_account_route_unavailable("api:route" + std::to_string(t) + ":k", Value(600));
    });
  for (auto& th : threads) th.join();
  // 24 threads with one candidate and one route each make 48 entries; a lost update would leave
  // fewer.
  EXPECT_EQ(av::read_availability_cache().size(), 48u);
  for (int t = 0; t < 24; ++t) {
    EXPECT_TRUE(av::is_model_unavailable_cached(Value("seat" + std::to_string(t)), Value("m")));
    EXPECT_TRUE(av::is_account_route_unavailable_cached("api:route" + std::to_string(t) + ":k"));
  }
}

// The empty key is what a seat without a derivable route has. Reads answer "not held", and marking
// or clearing writes nothing, so such seats never come to share one entry.
TEST_F(Holds, EmptyRouteKeyIsNoRoute) {
  EXPECT_FALSE(av::get_account_route_unavailable_until("").has_value());
  EXPECT_FALSE(av::is_account_route_unavailable_cached(""));
  av::mark_account_route_unavailable("", Value(60));
  av::mark_account_route_available("");
  EXPECT_FALSE(file_exists());
  EXPECT_EQ(av::route_key_text(Value()), "");
}

// Routes follow the same rules as candidates: 3600 seconds by default, a later end replaces an
// earlier one, and a shorter hold changes nothing.
TEST_F(Holds, RouteMarkExtendsNeverShortens) {
  double before = platform::clock::now();
  av::mark_account_route_unavailable("cli:claude-cli");
  expect_hold("route:cli:claude-cli", before, 3600);
  const double hour = stored("route:cli:claude-cli");
  av::mark_account_route_unavailable("cli:claude-cli", Value(120));
  EXPECT_EQ(stored("route:cli:claude-cli"), hour);
  before = platform::clock::now();
  av::mark_account_route_unavailable("cli:claude-cli", Value(86400));
  expect_hold("route:cli:claude-cli", before, 86400);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:claude-cli"), stored("route:cli:claude-cli"));

  // 0.5 is cut to 0 here as well, so the route is never held.
  av::mark_account_route_unavailable("cli:codex-cli", Value(0.5));
  EXPECT_FALSE(av::is_account_route_unavailable_cached("cli:codex-cli"));
}

// The lookup gives no value for a hold that is over, so a caller never gets an end time that has
// already passed.
TEST_F(Holds, RouteExpiryEqualToNowIsOver) {
  store("route:api:x:k", platform::clock::now());
  EXPECT_FALSE(av::get_account_route_unavailable_until("api:x:k").has_value());
  store("route:api:x:k", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(av::is_account_route_unavailable_cached("api:x:k"));
  av::mark_account_route_available("api:x:k");
  EXPECT_FALSE(av::is_account_route_unavailable_cached("api:x:k"));
}

// The shared key covers the whole account and the longer keys its model groups. Asking for the
// shared key also sees the groups' holds; asking for a group sees its own and the shared one, but
// not its sibling's.
TEST_F(Holds, SharedAndPartitionedGoogleRoutes) {
  const double now = platform::clock::now();
  store("route:cli:google-cli:gemini", now + 500);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli"), now + 500);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli:gemini"), now + 500);
  EXPECT_FALSE(av::get_account_route_unavailable_until("cli:google-cli:claude_gpt").has_value());

  // claude_gpt has no entry of its own and takes the shared end, now + 300. For gemini the later
  // of 500 and 300 counts, so the shared hold does not shorten it.
  store("route:cli:google-cli", now + 300);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli:claude_gpt"), now + 300);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli:gemini"), now + 500);  // the later
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli"), now + 500);

  // The spelling with a hyphen counts as a group too: the latest of 300, 500 and 900 is 900.
  store("route:cli:google-cli:claude-gpt", now + 900);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli"), now + 900);
}

// A key whose group is written with an underscore or a hyphen finds an entry stored under the
// other spelling. The two stores below try both directions.
TEST_F(Holds, SpellingsOfTheClaudeGptGroup) {
  const double now = platform::clock::now();
  store("route:cli:google-cli:claude-gpt", now + 700);
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli:claude_gpt"), now + 700);
  store("route:group:claude_gpt", now + 800);
  EXPECT_EQ(*av::get_account_route_unavailable_until("group:claude-gpt"), now + 800);

  // An expired own entry still counts as the route's entry: the other spelling is not read.
  store("route:cli:google-cli:claude_gpt", now - 1);
  EXPECT_FALSE(av::get_account_route_unavailable_until("cli:google-cli:claude_gpt").has_value());

  // Clearing deletes only the exact key; the other spelling then counts again.
  av::mark_account_route_available("cli:google-cli:claude_gpt");
  EXPECT_TRUE(av::read_availability_cache().contains("route:cli:google-cli:claude-gpt"));
  EXPECT_EQ(*av::get_account_route_unavailable_until("cli:google-cli:claude_gpt"), now + 700);
}

// The first entry merely resembles the tail of the api key asked for, and the second extends the
// claude-cli key by a suffix. Neither may count, because these routes are looked up by their exact
// key.
TEST_F(Holds, ApiAndClaudeRoutesHaveNoRelatedKeys) {
  const double now = platform::clock::now();
  store("route:cli:google-cli", now + 100);
  store("route:cli:claude-cli:x", now + 100);
  EXPECT_FALSE(av::get_account_route_unavailable_until("cli:claude-cli").has_value());
  EXPECT_FALSE(av::get_account_route_unavailable_until("api:cli:google-cli").has_value());
}

TEST_F(Holds, SeatsSharingAnAccountAreHeldTogether) {
  // The first two differ in seat, model, a leading space and the case of the URL scheme, none of
  // which may change the route. The third has the same URL but another key, which makes it another
  // account.
  const Map a{{"api_url", Value("https://api.example/v1")}, {"api_key", Value("sk-one")}, {"model", Value("gpt-5")}};
  const Map b{{"api_url", Value(" HTTPS://api.example/v1")}, {"api_key", Value("sk-one")}, {"model", Value("gpt-4o")}};
  const Map other{{"api_url", Value("https://api.example/v1")}, {"api_key", Value("sk-two")}};
  const std::string route_a = av::account_route_key(Value("seat-a"), Value(a));
  // Stops the test when the routes differ, since the checks below depend on both seats having one
  // key.
  ASSERT_EQ(route_a, av::account_route_key(Value("seat-b"), Value(b)));
  av::mark_account_route_unavailable(route_a, Value(3600));
  EXPECT_TRUE(av::is_account_route_unavailable_cached(av::account_route_key(Value("seat-b"), Value(b))));
  EXPECT_FALSE(av::is_account_route_unavailable_cached(av::account_route_key(Value("seat-c"), Value(other))));
  // A success of either seat frees the account for both.
  av::mark_account_route_available(av::account_route_key(Value("seat-b"), Value(b)));
  EXPECT_FALSE(av::is_account_route_unavailable_cached(route_a));
}

}  // namespace

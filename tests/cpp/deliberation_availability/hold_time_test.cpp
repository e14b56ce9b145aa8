/*
 * Checks how a failure reply becomes a kind and a hold time in seconds, and how a wait stated in
 * the text is read. The table test sends each reply through classify_unavailability and
 * unavailable_hold_seconds, pinning kind, seconds and reason together. The later tests feed number
 * and unit edge cases straight to parsed_provider_wait, then return to the full decision to check
 * the cap of 86400 seconds, one day.
 */
#include "deliberation/availability/hold_time.h"

#include <gtest/gtest.h>

#include <string>

namespace av = deliberation::availability;
using platform::Value;

namespace {

// One reply and what is expected of it. The reason is the bare kind, or the kind with a suffix
// when wording about a wait or reset shaped the decision.
struct HoldCase {
  const char* text;
  const char* kind;
  int64_t seconds;
  const char* reason;
};

// One row per row of the hold table, then the order and wording edge cases.
const HoldCase kHoldCases[] = {
    // quota
    {"[quota exceeded; retry after 2 hours]", "quota", 7200, "quota:provider-reset"},
    {"[rate limit: try again in 3601 seconds]", "quota", 3601, "quota:provider-reset"},
    {"[quota: try again in 48h]", "quota", 86400, "quota:provider-reset"},
    {"[quota: retry after 3600s]", "quota", 3600, "quota"},
    {"[quota: retry after 60 minutes]", "quota", 3600, "quota"},
    {"[quota: resets in 30 min]", "quota", 3600, "quota"},
    {"[usage limit reached; try again on March 5]", "quota", 86400, "quota:future-reset-unparsed"},
    {"[usage limit reached; resets on 5 March]", "quota", 86400, "quota:future-reset-unparsed"},
    {"[usage limit reached; available on 2026-03-05]", "quota", 86400, "quota:future-reset-unparsed"},
    {"[usage limit reached; back on 2026-03-05; retry after 2 hours]", "quota", 7200, "quota:provider-reset"},
    {"[usage limit reached; resets at 5pm]", "quota", 3600, "quota"},
    {"[usage limit reached; try again in 3 days]", "quota", 3600, "quota"},
    {"[quota exhausted, HTTP 503, forbidden]", "quota", 3600, "quota"},
    // auth
    {"[HTTP 401 unauthorized; retry after 10 seconds]", "auth", 3600, "auth"},
    {"[invalid api key; retry after 5 hours]", "auth", 3600, "auth"},
    {"[401 and 502 together]", "auth", 3600, "auth"},
    {"not bracketed: quota and forbidden", "auth", 3600, "auth"},
    // transport
    {"[HTTP 503 overloaded; retry after 7 seconds]", "transport", 7, "transport:provider-retry-after"},
    {"[server error; Retry-After: 30]", "transport", 30, "transport:provider-retry-after"},
    {"[gateway timeout; try again in 2 days]", "transport", 3600, "transport:wait-unparsed"},
    {"[connection reset by peer]", "transport", 120, "transport"},
    {"[gemini CLI timed out after 600s; quota unknown]", "transport", 120, "transport"},
    {"not bracketed: quota, 502", "transport", 120, "transport"},
    // unknown
    {"[something odd; retry after 45s]", "unknown", 45, "unknown:provider-retry-after"},
    {"[something odd]", "unknown", 3600, "unknown"},
    {"", "unknown", 3600, "unknown"},
};

// For quota, a stated wait counts only above the default hour: 3601 seconds is kept, 3600 seconds
// and 30 minutes both give plain "quota" at 3600, and 48 hours is cut to 86400. Auth rows ignore
// the stated wait, while transport and unknown rows accept short ones such as 7 or 45 seconds.
TEST(HoldTime, TableOfReplies) {
  for (const HoldCase& c : kHoldCases) {
    SCOPED_TRACE(c.text);
    // Rows with mixed signs fix the order: quota, then auth, then transport. Quota words need the
    // brackets, so the unbracketed "quota, 502" is transport.
    EXPECT_EQ(av::classify_unavailability(Value(c.text)), c.kind);
    av::HoldDecision d = av::unavailable_hold_seconds(Value(c.text));
    EXPECT_EQ(d.seconds, c.seconds);
    EXPECT_EQ(d.reason, c.reason);
  }
}

TEST(HoldTime, AbsentTextIsUnknown) {
  EXPECT_EQ(av::classify_unavailability(Value()), "unknown");
  av::HoldDecision d = av::unavailable_hold_seconds(Value());
  EXPECT_EQ(d.seconds, 3600);
  EXPECT_EQ(d.reason, "unknown");
}

// The text is a std::string because some rows build long digit runs at run time. An empty wait
// means that no usable wait was found, which includes a stated zero.
struct WaitCase {
  std::string text;
  std::optional<int64_t> wait;
};

// Leading zeros do not add to a number's size: thirty zeros and a 5 give 5 seconds, while four
// hundred nines give 86400, so the digit count alone cannot decide the cap. 1441 minutes is 86460
// seconds and is capped, but 86399 seconds stays as it is.
TEST(HoldTime, StatedWaits) {
  const WaitCase cases[] = {
      {"Retry-After: 30", 30},
      {"RETRY AFTER 30.", 30},
      {"[retry after 30]", 30},
      {"retry after 30", 30},
      {"retry after 30 x", std::nullopt},       // a letter after the bare number
      {"retry after 30x", std::nullopt},
      {"retry after 301", 301},
      {"TRY AGAIN in 5 Minutes", 300},
      {"available: 2 hrs", 7200},
      {"resets 10sec", 10},
      {"wait 5 minutes", std::nullopt},          // no lead word
      {"retry after 10 seconds, retry after 1 hour", 3600},  // hours beat an earlier seconds phrase
      {"reset in 0 hours, reset in 2 hours, retry after 9s", 9},  // only the first hours place counts
      {"retry after 007 seconds", 7},
      {"retry after 0", std::nullopt},
      {"retry after 5 days", std::nullopt},
      {"retry after 90000 seconds", 86400},
      {"retry after 86399 seconds", 86399},
      {"retry after 0086399 seconds", 86399},
      {"retry after 1441 minutes", 86400},
      {"retry after 23 hours", 82800},
      {"retry after " + std::string(400, '9') + " seconds", 86400},
      {"retry after " + std::string(30, '0') + "5 seconds", 5},
      {"retry after 9223372036854775807 seconds", 86400},
      {"retry after 2562047788015216 hours", 86400},  // the product would overflow 64 bits
      {"retry after \u0663 seconds", 3},              // \d reads any decimal digit, as int() does
  };
  for (const WaitCase& c : cases) {
    // Cuts the trace short, as one row holds 400 digits.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(av::parsed_provider_wait(c.text), c.wait);
  }
}

TEST(HoldTime, HugeStatedWaitsStayCapped) {
  // A number of 5000 digits fits no built-in integer, yet the decision must still be the capped
  // wait and not an error or the default hour.
  const std::string text = "[quota; try again in " + std::string(5000, '7') + " hours]";
  av::HoldDecision d = av::unavailable_hold_seconds(Value(text));
  EXPECT_EQ(d.seconds, 86400);
  EXPECT_EQ(d.reason, "quota:provider-reset");
}

}  // namespace

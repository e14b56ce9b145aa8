/*
 * Turns a failure reply into a number of seconds to hold and a reason. The kind of failure is
 * found first, then any wait stated as a number, and the decision combines the two with a fixed
 * fallback for each kind. Both steps go through the replaceable calls, so the decision must cope
 * with waits that the parser here would not return. Patterns are compiled once and shared by later
 * calls.
 */
#include "deliberation/availability/hold_time.h"

#include <cmath>
#include <vector>

#include "deliberation/availability/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace deliberation::availability {

namespace text = platform::text;
namespace regex = platform::regex;
using platform::Value;

namespace {

regex::PatternPtr compile_i(std::string_view p) { return regex::Pattern::compile(p, regex::IGNORECASE); }

// Keeps the order of the table, because the wait parser uses one index for both the compiled
// pattern and its seconds per unit.
const std::vector<regex::PatternPtr>& retry_after_res() {
  static const std::vector<regex::PatternPtr>& all = *new std::vector<regex::PatternPtr>([] {
    std::vector<regex::PatternPtr> v;
    for (const RetryAfterPattern& r : RETRY_AFTER_RES) v.push_back(compile_i(r.pattern));
    return v;
  }());
  return all;
}

const regex::Pattern& unparsed_wait_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(compile_i(UNPARSED_WAIT_PATTERN));
  return *p;
}
const regex::Pattern& absolute_reset_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(compile_i(ABSOLUTE_RESET_PATTERN));
  return *p;
}
const regex::Pattern& auth_failure_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(compile_i(AUTH_FAILURE_PATTERN));
  return *p;
}
const regex::Pattern& transport_failure_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(compile_i(TRANSPORT_FAILURE_PATTERN));
  return *p;
}

// The value of one decimal digit (\d also reads non-ASCII decimal digits, as int() does).
int digit_value(char32_t cp) {
  // ASCII digits are answered directly; other code points go through the integer parser, and one
  // that is no digit yields -1.
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  std::string one;
  text::append_utf8(one, cp);
  std::optional<Value> v = text::parse_int(one);
  return v && v->is_small_int() ? static_cast<int>(v->as_int()) : -1;
}

// number * unit, capped. The digits are compared, never parsed into a fixed-width
// integer: a number of any length yields the cap.
std::optional<int64_t> stated_seconds(std::string_view digits, int unit) {
  int64_t value = 0;
  int significant = 0;
  for (char32_t cp : text::decode(digits)) {
    const int d = digit_value(cp);
    if (d < 0) return std::nullopt;
    // Leading zeros are skipped before counting, so "0000045" has two significant digits and reads
    // as 45.
    if (significant == 0 && d == 0) continue;
    // Six significant digits are at least 100000, already past the cap.
    if (++significant >= 6) return UNAVAILABLE_HOLD_MAX_SECONDS;
    value = value * 10 + d;
  }
  // A stated zero counts as no wait, which lets the caller go on to the next pattern.
  if (value == 0) return std::nullopt;
  // At most five significant digits get this far, so the largest product with the table's units is
  // 99999 * 3600 = 359996400, far inside int64. A stated 25 hours gives 90000 and is cut to 86400.
  const int64_t product = value * unit;
  return product > UNAVAILABLE_HOLD_MAX_SECONDS ? UNAVAILABLE_HOLD_MAX_SECONDS : product;
}

// A stated wait from a replaced `_parsed_provider_wait`, in whole seconds. Values past
// the int64 range saturate; a NaN compares false with everything, so it states no wait.
std::optional<int64_t> wait_from_value(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_small_int() || v.is_bool()) return v.as_int();
  // Small integers have already returned, so the sign of the big one is enough to pick the limit.
  if (v.is_int()) return v.big_int_digits().starts_with('-') ? INT64_MIN : INT64_MAX;
  const double d = v.as_float();
  if (std::isnan(d)) return std::nullopt;
  // 2^63 is exact as a double while INT64_MAX is not, so the range is tested against the power of
  // two; the cast below is undefined outside it.
  if (d >= 0x1p63) return INT64_MAX;
  if (d < -0x1p63) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

std::string classify_unavailability(const Value& out) {
  const Value t(core::message_text(out));
  const std::string& s = t.as_str();
  // The order settles mixed texts: "[quota used up, 401]" is quota, and a text with both 403 and
  // 503 but no quota marker is auth.
  if (late::is_local_cli_timeout(t)) return "transport";
  if (late::is_quota_wall_error(t)) return "quota";
  if (auth_failure_re().contains(s)) return "auth";
  if (transport_failure_re().contains(s)) return "transport";
  return "unknown";
}

std::optional<int64_t> parsed_provider_wait(std::string_view out) {
  const auto& res = retry_after_res();
  // Table order beats position in the text: "resets in 30 seconds, available in 2 hours" gives
  // 7200, because hours are tried first.
  for (size_t i = 0; i < res.size(); ++i) {
    auto m = res[i]->search(out);
    if (!m) continue;
    if (auto s = stated_seconds(m->group(1), RETRY_AFTER_RES[i].seconds_per_unit)) return s;
  }
  return std::nullopt;
}

HoldDecision unavailable_hold_seconds(const Value& out) {
  const Value t(core::message_text(out));
  const std::string& s = t.as_str();
  const std::string kind = late::classify_unavailability(t);
  const std::optional<int64_t> wait = wait_from_value(late::parsed_provider_wait(t));
  if (kind == "quota") {
    // A stated wait replaces the quota minimum only when it is longer: 7200 is used as it stands,
    // while 1800 falls through to the tests below.
    if (wait && *wait > UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS) return {*wait, "quota:provider-reset"};
    // A calendar date such as "resets on March 5" is recognised but not converted, so the hold is
    // the full day.
    if (absolute_reset_re().contains(s)) return {UNAVAILABLE_HOLD_MAX_SECONDS, "quota:future-reset-unparsed"};
    return {UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS, "quota"};
  }
  // A stated wait is ignored for an auth failure.
  if (kind == "auth") return {MODEL_UNAVAILABLE_TTL_SECONDS, "auth"};
  if (kind == "transport") {
    if (wait) return {*wait, "transport:provider-retry-after"};
    // Catches a number with a unit outside the table, as in "retry after 3 days", which gets an
    // hour instead of the 120 seconds of a plain transport failure.
    if (unparsed_wait_re().contains(s)) return {UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS, "transport:wait-unparsed"};
    return {UNAVAILABLE_HOLD_TRANSIENT_SECONDS, "transport"};
  }
  if (wait) return {*wait, "unknown:provider-retry-after"};
  return {MODEL_UNAVAILABLE_TTL_SECONDS, "unknown"};
}

}  // namespace deliberation::availability

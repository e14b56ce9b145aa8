/*
 * Keeps holds on whole account routes in the same cache as the candidate holds. A read looks up
 * the route's own entry, under either spelling, and the entries of related Google routes, and
 * returns the latest expiry still ahead of the clock. A mark touches only the entry of the route
 * it is given, because the relations are worked out on reading. Marking an empty route key does
 * nothing.
 */
#include "deliberation/availability/route_holds.h"

#include <array>

#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/hold_length.h"
#include "deliberation/availability/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace deliberation::availability {

namespace text = platform::text;
using platform::Value;

namespace {

constexpr std::string_view kSharedGoogleRoute = "cli:google-cli";
// The trailing colon keeps the shared route itself from matching as one of its partitions.
constexpr std::string_view kGooglePartitionPrefix = "cli:google-cli:";

const Value* entry_of(const AvailabilityCache& cache, const std::string& route_key) {
  return cache.find(late::account_route_cache_key(route_key));
}

std::optional<double> in_force(const Value* stored, double now) {
  if (!stored) return std::nullopt;
  const double v = expiry_number(*stored);
  if (v > now) return v;
  return std::nullopt;
}

// The route's own entry, or (only when it has none at all) the entry under the other
// spelling of the Antigravity Claude/GPT group.
const Value* own_entry(const AvailabilityCache& cache, const std::string& route_key) {
  // Presence decides, not the expiry: a lapsed entry under the key as given still hides a live one
  // under the other spelling.
  if (const Value* own = entry_of(cache, route_key)) return own;
  if (text::contains(route_key, "claude_gpt")) return entry_of(cache, text::replace(route_key, "claude_gpt", "claude-gpt"));
  if (text::contains(route_key, "claude-gpt")) return entry_of(cache, text::replace(route_key, "claude-gpt", "claude_gpt"));
  return nullptr;
}

std::optional<double> related_expiry(const AvailabilityCache& cache, const std::string& route_key, double now) {
  // A partition is also held by a hold on the shared route, but not by one on a sibling partition.
  if (route_key.starts_with(kGooglePartitionPrefix))
    return in_force(entry_of(cache, std::string(kSharedGoogleRoute)), now);
  if (route_key != kSharedGoogleRoute) return std::nullopt;
  // The shared route counts as held while one of its partitions is. With now at 1000 and partition
  // expiries of 900, 1500 and 1200, the first has lapsed and the answer is 1500.
  std::optional<double> latest;
  for (const char* partition : {"cli:google-cli:gemini", "cli:google-cli:claude_gpt", "cli:google-cli:claude-gpt"}) {
    auto v = in_force(entry_of(cache, partition), now);
    if (v && (!latest || *v > *latest)) latest = v;
  }
  return latest;
}

}  // namespace

std::string route_key_text(const Value& route_key) { return core::message_text(route_key); }

std::optional<double> get_account_route_unavailable_until(const std::string& route_key) {
  if (route_key.empty()) return std::nullopt;
  // One copy of the cache and one clock reading serve both lookups, so the own and the related
  // entry are judged at the same moment.
  const AvailabilityCache cache = late::read_availability_cache();
  const double now = platform::clock::now();
  const std::optional<double> own = in_force(own_entry(cache, route_key), now);
  const std::optional<double> related = related_expiry(cache, route_key, now);
  if (own && related) return *own > *related ? own : related;
  return own ? own : related;
}

bool is_account_route_unavailable_cached(const std::string& route_key) {
  const Value until = late::get_account_route_unavailable_until(route_key);
  if (until.is_null()) return false;
  // A replacement may return an expiry that has already passed, so it is compared with the clock
  // here too.
  return platform::clock::now() < expiry_number(until);
}

void mark_account_route_unavailable(const std::string& route_key, const Value& hold_seconds) {
  if (route_key.empty()) return;
  const std::string key = late::account_route_cache_key(route_key);
  // Converted outside the update, whose failures are swallowed, so a bad hold length raises its
  // error to the caller.
  const double expiry = platform::clock::now() + whole_hold_seconds(hold_seconds);
  update_availability_cache([&](AvailabilityCache& cache) { keep_later_expiry(cache, key, expiry); });
}

void mark_account_route_available(const std::string& route_key) {
  if (route_key.empty()) return;
  const std::string key = late::account_route_cache_key(route_key);
  // Only this key goes: a partition marked available is still held while the shared route has a
  // live entry.
  update_availability_cache([&](AvailabilityCache& cache) { cache.erase(key); });
}

}  // namespace deliberation::availability

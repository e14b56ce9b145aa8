/*
 * Reads and writes the hold on a single candidate in the shared cache. The check compares the
 * stored expiry with the clock, and the two marks change one entry inside a locked update of the
 * file. All three build the key through the same replaceable call, so a mark and a later check
 * agree on it.
 */
#include "deliberation/availability/candidate_holds.h"

#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/hold_length.h"
#include "deliberation/availability/late_bound.h"
#include "platform/clock/clock.h"

namespace deliberation::availability {

using platform::Value;

bool is_model_unavailable_cached(const Value& model_id, const Value& model) {
  const AvailabilityCache cache = late::read_availability_cache();
  const Value* stored = cache.find(late::availability_cache_key(model_id, model));
  if (!stored) return false;
  return platform::clock::now() < expiry_number(*stored);
}

void mark_model_unavailable(const Value& model_id, const Value& model, const Value& hold_seconds) {
  // Key and expiry are worked out outside the update, which swallows failures, so a hold length
  // that cannot be converted still raises its error to the caller.
  const std::string key = late::availability_cache_key(model_id, model);
  // Time and hold are fixed once, before the cache is touched.
  const double expiry = platform::clock::now() + whole_hold_seconds(hold_seconds);
  update_availability_cache([&](AvailabilityCache& cache) { keep_later_expiry(cache, key, expiry); });
}

void mark_model_available(const Value& model_id, const Value& model) {
  const std::string key = late::availability_cache_key(model_id, model);
  update_availability_cache([&](AvailabilityCache& cache) { cache.erase(key); });
}

}  // namespace deliberation::availability

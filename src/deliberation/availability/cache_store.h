// The availability cache: one small JSON file of hold expiries shared by every call of
// the process and every process of the user, guarded in-process by the availability lock
// and between processes by a flock on "<file>.lock"; the file is always replaced whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::availability {

// Cache key -> hold expiry (float epoch seconds), in insertion order.
using AvailabilityCache = platform::Map;

// seat id ":" model, joined as they stand.
std::string availability_cache_key(std::string_view model_id, std::string_view model);
// "route:" + route key.
std::string account_route_cache_key(std::string_view route_key);

// The whole map; empty when there is no usable file. Never fails, creates nothing.
AvailabilityCache read_availability_cache();
// Read, mutate and rewrite the file under one hold of the lock. `mutate` runs with the
// lock held, so it must not call back into the store. Never fails: a failing mutation
// leaves the file as it was.
void update_availability_cache(const std::function<void(AvailabilityCache&)>& mutate);
// Replaces the file with the JSON form of `cache`. Never fails.
void write_availability_cache(const platform::Value& cache);

// A file member's value as a hold expiry: numbers, booleans and texts that float() reads.
std::optional<double> stored_expiry(const platform::Value& v);
// The cache's parse of file text: only a top-level object yields entries.
AvailabilityCache cache_from_json(std::string_view text);

}  // namespace deliberation::availability

// The hold a mark records: the given seconds cut to a whole number as int() does, or the
// default hold when none (or zero) is given; and the mark's "keep the later expiry" rule.
#pragma once

#include <string>

#include "deliberation/availability/cache_store.h"
#include "platform/value/value.h"

namespace deliberation::availability {

// Throws the conversion error int() would raise (ValueError, TypeError, or an overflow
// for infinities) before anything is touched.
double whole_hold_seconds(const platform::Value& hold_seconds);

// The later of the stored expiry (0 when absent) and `expiry`; a hold is never shortened.
void keep_later_expiry(AvailabilityCache& cache, const std::string& key, double expiry);

// A cached expiry as a number (the store delivers only numbers; a replaced reader might not).
double expiry_number(const platform::Value& v);

}  // namespace deliberation::availability

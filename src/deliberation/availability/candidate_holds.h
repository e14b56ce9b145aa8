// Holds on one candidate model of one seat, kept in the availability cache under
// "<seat id>:<model>".
#pragma once

#include "platform/value/value.h"

namespace deliberation::availability {

// True while now is strictly earlier than the stored expiry. A missing or unreadable
// cache holds nothing.
bool is_model_unavailable_cached(const platform::Value& model_id, const platform::Value& model);
// Holds the candidate for `hold_seconds` (whole seconds; absent or 0 means the default
// hold), keeping any later expiry already stored.
void mark_model_unavailable(const platform::Value& model_id, const platform::Value& model,
                            const platform::Value& hold_seconds = platform::Value());
// Removes the candidate's entry, whatever its expiry.
void mark_model_available(const platform::Value& model_id, const platform::Value& model);

}  // namespace deliberation::availability

// The executor-review binding's guard: only a ProviderReview may be bound.
#pragma once

#include "platform/value/value.h"

namespace deliberation::core {

inline constexpr const char* PROVIDER_REVIEW_MODULE = "ai.frontend.shipping_provider";
inline constexpr const char* INVALID_EXECUTOR_REVIEW = "invalid executor review context";

// Loads ProviderReview afresh (ImportError when the module or class is missing) and
// fails with ValueError "invalid executor review context" unless `review` is an instance
// of it or of a derived class.
void check_executor_review(const platform::Value& review);

}  // namespace deliberation::core

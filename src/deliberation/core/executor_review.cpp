/*
 * Fetches the class through the host on each call and tests the value against it, so the guard
 * follows whatever the module holds at that moment.
 */
#include "deliberation/core/executor_review.h"

#include "platform/host/host.h"

namespace deliberation::core {

using platform::Error;
using platform::ErrorKind;

void check_executor_review(const platform::Value& review) {
  platform::Host& h = platform::host();
  platform::Value module = h.import_module(PROVIDER_REVIEW_MODULE);
  // A missing class is reported as an import failure, not as an attribute error.
  if (!h.has_attr(module, "ProviderReview"))
    throw Error(ErrorKind::ImportError, std::string("cannot import name 'ProviderReview' from '") +
                                            PROVIDER_REVIEW_MODULE + "'");
  platform::Value cls = h.get_attr(module, "ProviderReview");
  if (!h.is_instance(review, cls)) platform::throw_value_error(INVALID_EXECUTOR_REVIEW);
}

}  // namespace deliberation::core

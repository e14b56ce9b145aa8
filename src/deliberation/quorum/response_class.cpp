#include "deliberation/quorum/response_class.h"

#include "deliberation/core/sentinel.h"
#include "deliberation/quorum/patterns.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

namespace text = platform::text;

static_assert(core::SENTINEL_MAX_CHARS < NON_SUBSTANTIVE_MAX_CHARS);

std::string_view classify_stripped(std::string_view reply, bool longer) {
  // A long answer is never empty, a sentinel, a refusal or a banner, however it begins.
  if (longer) return RESPONSE_SUBSTANTIVE;
  if (reply.empty() || core::is_error_sentinel(reply)) return RESPONSE_UNAVAILABLE;
  if (any_found(refusal_res(), text::prefix_view(reply, REFUSAL_SCAN_CHARS))) return RESPONSE_NON_SUBSTANTIVE;
  if (any_found(banner_res(), reply)) return RESPONSE_NON_SUBSTANTIVE;
  if (!text::longer_than(reply, DISCLAIMER_MAX_CHARS) && any_found(disclaimer_res(), reply))
    return RESPONSE_NON_SUBSTANTIVE;
  return RESPONSE_SUBSTANTIVE;
}

std::string_view classify_response(std::string_view response) {
  const std::string_view reply = text::strip_view(response);
  return classify_stripped(reply, text::longer_than(reply, NON_SUBSTANTIVE_MAX_CHARS));
}

std::string_view classify_response(const platform::Value& response) {
  if (response.is_str()) return classify_response(std::string_view(response.as_str()));
  return classify_response(std::string_view(core::message_text(response)));
}

bool response_is_substantive(const platform::Value& response) {
  return classify_response(response) == RESPONSE_SUBSTANTIVE;
}

}  // namespace deliberation::quorum

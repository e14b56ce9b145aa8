// Every text that goes to a provider on a no-path-access run passes the host's
// inventory scrubber first; without a working scrubber nothing goes out.
#pragma once

#include "platform/value/value.h"

namespace deliberation::cli_seats {

inline constexpr const char* SCRUB_MODULE = "ai.frontend.scrub";
inline constexpr const char* PROVIDER_REQUEST_CHANNEL = "provider_request_body";
inline constexpr const char* SCRUBBER_UNAVAILABLE = "provider request scrubber unavailable";

// One scrubbed text per text, in order; a text that tests false goes in as "". Fails
// with ValueError: the host's own ValueError unchanged, any other failure of the
// scrubber as SCRUBBER_UNAVAILABLE. Never returns a partial list.
platform::Array provider_request_scrub(const platform::Array& texts);

}  // namespace deliberation::cli_seats

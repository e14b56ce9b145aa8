// Tool arguments are model-written text: a request that points into the user's private
// space, or any request while that space cannot be determined, must not reach a tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::enrichment {

// The denial message for the request, or nullopt when it may run. Fails closed: any
// ordinary failure of the private-space services denies the request.
std::optional<std::string> private_space_denial(std::string_view tool_name, const platform::Map& args);

}  // namespace deliberation::enrichment

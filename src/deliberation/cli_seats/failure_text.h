// The seats' failure messages all become error sentinels through one door.
#pragma once

#include <string>
#include <string_view>

#include "deliberation/core/sentinel.h"

namespace deliberation::cli_seats {

inline std::string failure(std::string_view message) { return core::sentinel(message); }

}  // namespace deliberation::cli_seats

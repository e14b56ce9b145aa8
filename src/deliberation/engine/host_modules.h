// The host application's modules, imported at the moment of use.
#pragma once

#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::engine {

// The module, or nullopt when that very module is not installed (a module-not-found
// failure naming exactly `name`). Any other import failure passes through.
std::optional<platform::Value> import_if_installed(const std::string& name);

}  // namespace deliberation::engine

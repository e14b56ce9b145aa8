// What the registry needs to read the result of an operation the host has replaced.
#pragma once

#include <cstddef>

#include "platform/value/value.h"

namespace deliberation::registry {

// len() of a result a replaced operation may have returned; TypeError, as len() would
// raise it, for a value without a length.
size_t entry_count(const platform::Value& v);

}  // namespace deliberation::registry

// sort_keys: Python sorts the dict's items by their original keys, so int keys sort by
// value and keys of kinds that do not compare (a text and a number, None and anything)
// raise Python's TypeError.
#pragma once

#include <vector>

#include "platform/value/value.h"

namespace platform::json::detail {

void sort_as_python(std::vector<const Map::Entry*>& entries);

}  // namespace platform::json::detail

// sort_keys: Python sorts the dict's items by their original keys, so int keys sort by
// value and keys of kinds that do not compare (a text and a number, None and anything)
// raise Python's TypeError.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform::json::detail {

// The positions of `keys` (map_keys.h form) in the order Python sorts the original keys.
std::vector<size_t> python_key_order(const std::vector<std::string_view>& keys);

}  // namespace platform::json::detail

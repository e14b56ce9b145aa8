// Writing a transcript file under a name nobody else holds.
#pragma once

#include <string>
#include <string_view>

namespace deliberation::finalize {

// Creates `path` exclusively with `data`, whole (written to a temporary in its folder,
// then linked under the name); when an entry of that name exists (a dangling
// symbolic link included), tries "<stem>_2<suffix>", "<stem>_3<suffix>", ... in the same
// folder. Returns the path written. Other errors, and running out of names, are raised.
std::string create_under_free_name(const std::string& path, std::string_view data);

}  // namespace deliberation::finalize

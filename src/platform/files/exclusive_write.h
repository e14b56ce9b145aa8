// Writing a new file under a name no one else holds.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// Creates `path` exclusively (O_EXCL: an existing entry, a dangling link included, is
// never opened) and writes `data`. When the name is taken, tries "<stem>_2<suffix>",
// "<stem>_3<suffix>", ... in the same folder. Returns the path written; other errors raise.
std::string create_new_file(const std::string& path, std::string_view data);

}  // namespace platform::files

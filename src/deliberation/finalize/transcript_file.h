// Writing a transcript file under a name nobody else holds.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/whole_file.h"

namespace deliberation::finalize {

// Creates `path` exclusively with the source's text, whole (written to a temporary in its folder,
// then linked under the name); when an entry of that name exists (a dangling
// symbolic link included), tries "<stem>_2<suffix>", "<stem>_3<suffix>", ... in the same
// folder. Returns the path written. Other errors, and running out of names, are raised.
std::string create_under_free_name(const std::string& path, const platform::files::TextSource& source);
inline std::string create_under_free_name(const std::string& path, std::string_view data) {
  return create_under_free_name(path, platform::files::whole_text(data));
}

}  // namespace deliberation::finalize

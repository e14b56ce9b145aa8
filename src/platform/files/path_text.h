// Path texts as the OS takes them.
#pragma once

#include <string>

namespace platform::files::detail {

// Python refuses a path with a NUL byte before any system call.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }
// ValueError("embedded null byte") for such a path.
void check_no_nul(const std::string& path);

}  // namespace platform::files::detail

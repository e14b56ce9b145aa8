// re.error texts: "<message> at position <n>", with the line and column added when the
// pattern spans lines, as Python words them.
#pragma once

#include <string>

namespace platform::regex::detail {

// Positions count code points of the pattern (or template).
[[noreturn]] void throw_pattern_error(const std::string& message, const std::u32string& pattern, size_t pos);
[[noreturn]] void throw_pattern_error(const std::string& message);

// repr() of a short name, for messages such as "unknown group name 'x'".
std::string quoted_name(const std::u32string& name);

}  // namespace platform::regex::detail

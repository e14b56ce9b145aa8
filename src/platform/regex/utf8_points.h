// UTF-8 <-> code points for the regex facility. Texts may hold lone surrogates in their
// 3-byte encoded form; they decode to the surrogate code point.
#pragma once

#include <string>
#include <string_view>

namespace platform::regex::detail {

// A stray byte decodes as U+FFFD, so decoding never fails.
std::u32string decode_points(std::string_view s);
void append_point(std::string& out, char32_t cp);
// Code points in s (continuation bytes are not counted).
size_t count_points(std::string_view s);

}  // namespace platform::regex::detail

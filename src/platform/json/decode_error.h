// JSONDecodeError texts: "<what>: line L column C (char P)", counted in code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::json::detail {

// `byte_pos` is a byte offset into the UTF-8 document.
std::string decode_error_text(std::string_view what, std::string_view doc, size_t byte_pos);
[[noreturn]] void throw_decode_error(std::string_view what, std::string_view doc, size_t byte_pos);

}  // namespace platform::json::detail

// Writes a text as a JSON string literal, quotes included, as json.dumps does.
#pragma once

#include <string>
#include <string_view>

namespace platform::json::detail {

// ensure_ascii: every code point outside U+0020..U+007E as \uXXXX (astral ones as a
// surrogate pair). Otherwise only '"', '\\' and U+0000..U+001F are escaped.
void append_quoted(std::string& out, std::string_view text, bool ensure_ascii);
// The same without the quotes; `text` must hold whole code points.
void append_escaped(std::string& out, std::string_view text, bool ensure_ascii);

}  // namespace platform::json::detail

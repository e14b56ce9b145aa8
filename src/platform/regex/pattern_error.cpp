/*
 * Builds the texts of pattern errors and throws them as ValueError. Positions are zero-based,
 * while lines and columns derived from them start at 1 and 1.
 */
#include "platform/regex/pattern_error.h"

#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::regex::detail {

void throw_pattern_error(const std::string& message, const std::u32string& pattern, size_t pos) {
  std::string text = message + " at position " + std::to_string(pos);
  if (pattern.find(U'\n') != std::u32string::npos) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < pos && i < pattern.size(); ++i) {
      if (pattern[i] == U'\n') {
        ++line;
        line_start = i + 1;
      }
    }
    text += " (line " + std::to_string(line) + ", column " + std::to_string(pos - line_start + 1) + ")";
  }
  throw Error(ErrorKind::ValueError, text);
}

void throw_pattern_error(const std::string& message) { throw Error(ErrorKind::ValueError, message); }

std::string quoted_name(const std::u32string& name) {
  const bool has_single = name.find(U'\'') != std::u32string::npos;
  const bool has_double = name.find(U'"') != std::u32string::npos;
  // Double quotes serve only a name holding ' but no "; with both present, ' is used and escaped
  // inside.
  const char32_t quote = has_single && !has_double ? U'"' : U'\'';
  std::string out(1, static_cast<char>(quote));
  for (const char32_t c : name) {
    if (c == U'\\' || c == quote) out += '\\';
    text::append_utf8(out, c);
  }
  out += static_cast<char>(quote);
  return out;
}

}  // namespace platform::regex::detail

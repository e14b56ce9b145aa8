// Python's replacement templates for re.sub: "\1", "\g<1>", "\g<name>", the escapes
// \a \b \f \n \r \t \v \\ and octal escapes; any other backslash pair is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"

namespace platform::regex::detail {

struct TemplatePiece {
  std::string text;             // used when group == NO_GROUP
  size_t group = NO_GROUP;
  static constexpr size_t NO_GROUP = static_cast<size_t>(-1);
};

// Throws platform::Error(ValueError) with re's message for a bad template.
std::vector<TemplatePiece> parse_template(std::string_view repl, size_t groups,
                                          const std::vector<std::pair<std::string, size_t>>& names);
// A group that took no part expands to "".
void expand_template(const std::vector<TemplatePiece>& pieces, const Match& m, std::string& out);

}  // namespace platform::regex::detail

// Python pattern syntax -> the PCRE2 pattern and options that match the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::regex::detail {

struct Translation {
  std::string pcre2;          // the pattern text PCRE2 compiles
  bool multiline = false;     // the pattern's global flags, as compile options
  bool dotall = false;
  size_t groups = 0;          // capture groups, numbered as Python numbers them
  std::vector<std::pair<std::string, size_t>> names;
};

// Throws platform::Error(ValueError) with Python's re.error text for a bad pattern. The
// translation is for subjects whose lone surrogates stand in that block, or (0) for
// subjects without any (python_sets.h).
Translation translate_pattern(std::string_view python_pattern, int flags, char32_t stand_in_block = 0);

}  // namespace platform::regex::detail

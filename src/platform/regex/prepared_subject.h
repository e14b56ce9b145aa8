// A subject as PCRE2 sees it: lone surrogates replaced by their private-use stand-ins
// (same length, so every offset stays valid for the original text), in a block of which
// the subject holds nothing (python_sets.h).
#pragma once

#include <string>
#include <string_view>

namespace platform::regex::detail {

class PreparedSubject {
 public:
  explicit PreparedSubject(std::string_view original);
  std::string_view text() const { return text_; }
  // The stand-ins' block (U+E000, U+E800 or U+F000), or 0 when the subject held no surrogate.
  char32_t stand_in_block() const { return block_; }

 private:
  std::string copy_;
  std::string_view text_;
  char32_t block_ = 0;
};

}  // namespace platform::regex::detail

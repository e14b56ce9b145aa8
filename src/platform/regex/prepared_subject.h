// A subject as PCRE2 sees it: lone surrogates replaced by their private-use stand-ins
// (same length, so every offset stays valid for the original text).
#pragma once

#include <string>
#include <string_view>

namespace platform::regex::detail {

class PreparedSubject {
 public:
  explicit PreparedSubject(std::string_view original);
  std::string_view text() const { return text_; }

 private:
  std::string copy_;
  std::string_view text_;
};

}  // namespace platform::regex::detail

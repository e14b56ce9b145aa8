// The parts of a request URL the client needs: its scheme and its host[:port], read the
// way urllib reads them.
#pragma once

#include <string>

namespace platform::http::detail {

struct UrlParts {
  std::string scheme;     // lower case; "" when the URL names none
  std::string authority;  // host[:port] in lower case, without user information
};

UrlParts split_url(const std::string& url);
// ASCII letters in lower case (host names and variable names; no other case rules apply).
std::string lower_ascii(std::string s);

}  // namespace platform::http::detail

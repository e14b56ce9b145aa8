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

}  // namespace platform::http::detail

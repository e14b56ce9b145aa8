/*
 * Cuts a URL into scheme and authority by plain string search, without percent-decoding or
 * validation, so callers must test for empty parts themselves.
 */
#include "platform/http/url.h"

namespace platform::http::detail {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

UrlParts split_url(const std::string& url) {
  UrlParts parts;
  // urllib's type: everything before the first ":" when it holds neither "/" nor ":".
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || url.find('/') < colon) return parts;
  parts.scheme = lower_ascii(url.substr(0, colon));
  std::string rest = url.substr(colon + 1);
  // "http:foo" ends here with a scheme but no authority.
  if (rest.rfind("//", 0) != 0) return parts;
  size_t end = rest.find_first_of("/?#", 2);
  std::string netloc = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  // The last "@" counts, as user information may hold one itself: "u@x@Host:81" leaves "host:81".
  size_t at = netloc.rfind('@');
  if (at != std::string::npos) netloc.erase(0, at + 1);
  parts.authority = lower_ascii(netloc);
  return parts;
}

}  // namespace platform::http::detail

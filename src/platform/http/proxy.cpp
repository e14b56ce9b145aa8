// Proxy choice as urllib.request makes it from the environment.
#include <map>
#include <string>

#include "platform/files/files.h"
#include "platform/http/http.h"
#include "platform/http/url.h"
#include "platform/text/text.h"

namespace platform::http {

namespace {

using detail::lower_ascii;

// getproxies_environment(): any-case <scheme>_proxy names first, then the lower-case
// ones again so they win; an empty lower-case value removes the entry.
std::map<std::string, std::string> environment_proxies() {
  // Both maps are keyed by the lower-case name without its "_proxy" suffix, so no_proxy lands here
  // too, under "no". `any_case` takes non-empty values of whatever spelling; `exact` also keeps
  // empty ones, since those must delete an entry later.
  std::map<std::string, std::string> any_case;
  std::map<std::string, std::string> exact;
  bool cgi = false;
  for (const std::string& entry : files::environment_entries()) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    if (name == "REQUEST_METHOD") cgi = true;
    std::string low = lower_ascii(name);
    if (low.size() < 6 || low.compare(low.size() - 6, 6, "_proxy") != 0) continue;
    std::string scheme = low.substr(0, low.size() - 6);
    if (!value.empty()) any_case[scheme] = value;
    // Only the suffix has to be lower case here: HTTP_proxy counts as exact just as http_proxy
    // does.
    if (name.compare(name.size() - 6, 6, "_proxy") == 0) exact[scheme] = value;
  }
  // Under CGI, HTTP_PROXY may come from a client's "Proxy:" header.
  if (cgi) any_case.erase("http");
  // Runs after the CGI removal, so a lower-case http_proxy still applies there. With HTTP_PROXY=a
  // and http_proxy set but empty, the "http" entry is gone afterwards.
  for (const auto& [scheme, value] : exact) {
    if (value.empty()) any_case.erase(scheme);
    else any_case[scheme] = value;
  }
  return any_case;
}

bool bypassed(const std::string& authority, const std::string& no_proxy) {
  if (no_proxy == "*") return true;
  std::string hostonly = authority;
  size_t colon = hostonly.rfind(':');
  // A "]" after the last colon means that the colon sits inside an IPv6 literal: "[::1]" stays
  // whole, while "[::1]:80" becomes "[::1]" and "example.com:8080" becomes "example.com".
  if (colon != std::string::npos && hostonly.find(']', colon) == std::string::npos) {
    std::string port = hostonly.substr(colon + 1);
    bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
    if (digits) hostonly.erase(colon);
  }
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t comma = no_proxy.find(',', start);
    std::string name = text::strip(no_proxy.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // After the last entry start becomes size + 1, which ends the loop; size itself would still
    // pass the condition.
    start = comma == std::string::npos ? no_proxy.size() + 1 : comma + 1;
    if (name.empty()) continue;
    name = lower_ascii(name.substr(name.find_first_not_of('.') == std::string::npos ? name.size()
                                                                                     : name.find_first_not_of('.')));
    if (hostonly == name || authority == name) return true;
    // The added dot keeps the match on a label boundary: "example.com" covers "api.example.com"
    // but not "badexample.com".
    std::string suffix = "." + name;
    if (text::ends_with(hostonly, suffix) || text::ends_with(authority, suffix)) return true;
  }
  return false;
}

}  // namespace

std::string proxy_for(const std::string& url) {
  detail::UrlParts parts = detail::split_url(url);
  if (parts.scheme.empty()) return "";
  std::map<std::string, std::string> proxies = environment_proxies();
  auto chosen = proxies.find(parts.scheme);
  if (chosen == proxies.end()) return "";
  auto no = proxies.find("no");
  if (no != proxies.end() && !parts.authority.empty() && bypassed(parts.authority, no->second)) return "";
  return chosen->second;
}

}  // namespace platform::http

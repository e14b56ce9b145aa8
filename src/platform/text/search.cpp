// Substring tests, replace and join. UTF-8 is self-synchronising, so byte searches
// find exactly the code-point matches Python finds.
#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool ends_with(std::string_view s, std::string_view p) { return s.ends_with(p); }
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

std::string replace(std::string_view s, std::string_view old, std::string_view with) {
  std::string out;
  if (old.empty()) {
    // Python puts the replacement before every character and once at the end.
    out.reserve(s.size() + (s.size() + 1) * with.size());
    size_t i = 0;
    while (i < s.size()) {
      out.append(with);
      const size_t n = detail::read_at(s, i).len;
      out.append(s.substr(i, n));
      i += n;
    }
    out.append(with);
    return out;
  }
  size_t start = 0;
  size_t hit = s.find(old);
  if (hit == std::string_view::npos) return std::string(s);
  out.reserve(s.size());
  for (; hit != std::string_view::npos; hit = s.find(old, start)) {
    out.append(s.substr(start, hit - start));
    out.append(with);
    start = hit + old.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  if (parts.empty()) return out;
  size_t total = sep.size() * (parts.size() - 1);
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace platform::text

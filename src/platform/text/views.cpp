// Cuts by code points that hand back views: the hot paths of reply scanning look at the
// head or the tail of texts that may be megabytes long.
#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

std::string_view prefix_view(std::string_view s, size_t n) { return s.substr(0, byte_offset(s, n)); }

std::string_view suffix_view(std::string_view s, size_t n) {
  if (n == 0) return {};
  // Walk back from the end counting sequence starts; a code point takes at most 4 bytes,
  // so at most 4n bytes are looked at.
  size_t i = s.size();
  while (i > 0 && n > 0) {
    --i;
    if (!detail::is_continuation(static_cast<unsigned char>(s[i]))) --n;
  }
  return s.substr(i);
}

bool longer_than(std::string_view s, size_t n) {
  if (s.size() <= n) return false;  // never more code points than bytes
  return byte_offset(s, n) < s.size();
}

}  // namespace platform::text

// The check Python's UTF-8 encoder makes: a text with a lone surrogate cannot be encoded.
#include <string>

#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::text {

namespace {

bool is_surrogate_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

}  // namespace

// The error Python's encoder raises names the first run of surrogates by code point position.
void check_utf8_encodable(std::string_view data) {
  if (!has_surrogate(data)) return;
  size_t pos = 0;
  size_t i = 0;
  while (i < data.size() && !is_surrogate_at(data, i)) {
    if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) ++pos;
    ++i;
  }
  if (i == data.size()) return;
  size_t first = i;
  size_t end = pos;
  while (i < data.size() && is_surrogate_at(data, i)) {
    i += 3;
    ++end;
  }
  std::string message = "'utf-8' codec can't encode ";
  if (end == pos + 1) {
    char32_t cp = decode(data.substr(first, 3)).at(0);
    static const char hex[] = "0123456789abcdef";
    message += "character '\\u";
    for (int shift = 12; shift >= 0; shift -= 4) message += hex[(cp >> shift) & 0xF];
    message += "' in position " + std::to_string(pos);
  } else {
    message += "characters in position " + std::to_string(pos) + "-" + std::to_string(end - 1);
  }
  message += ": surrogates not allowed";
  throw Error(ErrorKind::UnicodeEncodeError, message);
}

}  // namespace platform::text

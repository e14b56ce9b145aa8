// Keys of a host's dict that are not text. json.dumps writes None, bool, int and float
// keys (as "null", "true", "1", "2.5"), so such a dict crosses as a Map whose keys of
// those kinds are kept in a form no text can take: a leading 0xFF byte, which valid UTF-8
// never holds. They never meet a text key, and key_value gives the original key back.
#pragma once

#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace platform {

// The Map key for a key value of those kinds (a text stays itself).
std::string map_key(const Value& key);
// True for a key made from a non-text value.
inline bool is_non_text_key(std::string_view key) noexcept {
  return !key.empty() && static_cast<unsigned char>(key.front()) == 0xFF;
}
// The key as the value it was made from (a text key as a Str).
Value key_value(std::string_view key);

}  // namespace platform

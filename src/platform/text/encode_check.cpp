// The check Python's UTF-8 encoder makes: a text with a lone surrogate cannot be encoded.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/error.h"
#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

using detail::read_at;
using detail::Utf8Fault;

// Expects byte_at to be the byte offset of a lone surrogate in s and cp_at the same place counted
// in characters, so the loop takes at least one step and end, which is exclusive, lies past cp_at.
void throw_unencodable_surrogates(std::string_view s, size_t byte_at, size_t cp_at) {
  size_t end = cp_at;
  for (size_t i = byte_at; i < s.size();) {
    const auto step = read_at(s, i);
    if (step.fault != Utf8Fault::None || !detail::is_surrogate(step.cp)) break;
    i += step.len;
    ++end;
  }
  std::string message = "'utf-8' codec can't encode ";
  if (end == cp_at + 1) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\u%04x'", static_cast<unsigned>(read_at(s, byte_at).cp));
    message += std::string("character ") + buf + " in position " + std::to_string(cp_at);
  } else {
    // A run at characters 3 and 4 has end 5 and reads "3-4".
    message += "characters in position " + std::to_string(cp_at) + "-" + std::to_string(end - 1);
  }
  Error e(ErrorKind::UnicodeEncodeError, message + ": surrogates not allowed");
  e.with_unicode_detail({"utf-8", std::make_shared<const std::string>(s), cp_at, end, "surrogates not allowed"});
  throw e;
}

// Text without surrogates leaves after one test. Otherwise i walks bytes while cp_at counts
// characters, since the error gives its positions in characters.
void check_utf8_encodable(std::string_view s) {
  if (!has_surrogate(s)) return;
  size_t cp_at = 0;
  for (size_t i = 0; i < s.size(); ++cp_at) {
    const auto step = read_at(s, i);
    if (step.fault == Utf8Fault::None && detail::is_surrogate(step.cp)) throw_unencodable_surrogates(s, i, cp_at);
    i += step.len;
  }
}

}  // namespace platform::text

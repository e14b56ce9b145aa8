// Bytes to text as Python's UTF-8 codec does it (strict and errors="replace"), and
// universal newlines.
#include <cstdio>

#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

using detail::Utf8Fault;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string decode_error_text(std::string_view bytes, size_t pos, size_t len, Utf8Fault fault) {
  const char* reason = fault == Utf8Fault::InvalidStart ? "invalid start byte"
                       : fault == Utf8Fault::Truncated  ? "unexpected end of data"
                                                        : "invalid continuation byte";
  char buf[160];
  if (len == 1) {
    std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode byte 0x%02x in position %zu: %s",
                  static_cast<unsigned>(bytes_of(bytes)[pos]), pos, reason);
  } else {
    std::snprintf(buf, sizeof buf, "'utf-8' codec can't decode bytes in position %zu-%zu: %s", pos,
                  pos + len - 1, reason);
  }
  return buf;
}

}  // namespace

std::optional<std::string> decode_utf8_strict(std::string_view bytes, std::string* error) {
  if (!is_strict_utf8(bytes, error)) return std::nullopt;
  return std::string(bytes);
}

bool is_strict_utf8(std::string_view bytes, std::string* error) {
  const unsigned char* p = bytes_of(bytes);
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      i = detail::skip_ascii(bytes, i);
      continue;
    }
    const auto step = detail::read_utf8(p + i, bytes.size() - i, false);
    if (step.fault != Utf8Fault::None) {
      if (error) *error = decode_error_text(bytes, i, step.len, step.fault);
      return false;
    }
    i += step.len;
  }
  return true;
}

std::string decode_utf8_replace(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";
  const unsigned char* p = bytes_of(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t clean_from = 0;  // start of the valid stretch not yet copied
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      i = detail::skip_ascii(bytes, i);
      continue;
    }
    const auto step = detail::read_utf8(p + i, bytes.size() - i, false);
    if (step.fault != Utf8Fault::None) {
      out.append(bytes.substr(clean_from, i - clean_from));
      out.append(REPLACEMENT_UTF8);
      clean_from = i + step.len;
    }
    i += step.len;
  }
  out.append(bytes.substr(clean_from));
  return out;
}

std::string universal_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace platform::text

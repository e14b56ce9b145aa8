#include "platform/files/fs_encoding.h"

#include <cstdio>

#include "platform/host/error.h"
#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::files {

namespace {

using text::detail::read_at;
using text::detail::Utf8Fault;

bool is_escape(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Python reports the run of surrogates from the first one that stands for no byte.
[[noreturn]] void throw_unencodable(std::string_view text, size_t byte_at, size_t cp_at) {
  size_t end = cp_at;
  for (size_t i = byte_at; i < text.size();) {
    auto step = read_at(text, i);
    if (step.fault != Utf8Fault::None || !text::detail::is_surrogate(step.cp)) break;
    i += step.len;
    ++end;
  }
  std::string message = "'utf-8' codec can't encode ";
  if (end == cp_at + 1) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "'\\u%04x'", static_cast<unsigned>(read_at(text, byte_at).cp));
    message += std::string("character ") + buf + " in position " + std::to_string(cp_at);
  } else {
    message += "characters in position " + std::to_string(cp_at) + "-" + std::to_string(end - 1);
  }
  throw Error(ErrorKind::UnicodeEncodeError, message + ": surrogates not allowed");
}

}  // namespace

std::string fs_encode(std::string_view text) {
  if (!text::has_surrogate(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t cp_at = 0;
  for (size_t i = 0; i < text.size(); ++cp_at) {
    auto step = read_at(text, i);
    if (step.fault == Utf8Fault::None && text::detail::is_surrogate(step.cp)) {
      if (!is_escape(step.cp)) throw_unencodable(text, i, cp_at);
      out += static_cast<char>(step.cp - 0xDC00);
    } else {
      out.append(text.substr(i, step.len));
    }
    i += step.len;
  }
  return out;
}

std::string fs_decode(std::string_view bytes) {
  if (text::is_strict_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    auto step = text::detail::read_utf8(p + i, bytes.size() - i, false);
    if (step.fault == Utf8Fault::None) {
      out.append(bytes.substr(i, step.len));
    } else {
      for (size_t k = 0; k < step.len; ++k) text::append_utf8(out, 0xDC00 + p[i + k]);
    }
    i += step.len;
  }
  return out;
}

}  // namespace platform::files

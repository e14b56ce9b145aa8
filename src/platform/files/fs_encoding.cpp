/*
 * Converts between path texts and OS bytes. Both directions first test for the ordinary case and
 * return a plain copy; the rest is rebuilt one decoded step at a time, where an escaped byte and
 * its surrogate differ by 0xDC00.
 */
#include "platform/files/fs_encoding.h"

#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::files {

namespace {

using text::detail::read_at;
using text::detail::Utf8Fault;

bool is_escape(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

}  // namespace

std::string fs_encode(std::string_view text) {
  if (!text::has_surrogate(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Counts decoded steps while i counts bytes; the error call needs both positions.
  size_t cp_at = 0;
  for (size_t i = 0; i < text.size(); ++cp_at) {
    auto step = read_at(text, i);
    if (step.fault == Utf8Fault::None && text::detail::is_surrogate(step.cp)) {
      // Python reports the run of surrogates from the first one that stands for no byte.
      if (!is_escape(step.cp)) text::throw_unencodable_surrogates(text, i, cp_at);
      // U+DCE9 gives back the byte 0xE9.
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
      // A faulty step can span several bytes, and each gets its own surrogate: 0xFF becomes
      // U+DCFF, which takes three bytes in out.
      for (size_t k = 0; k < step.len; ++k) text::append_utf8(out, 0xDC00 + p[i + k]);
    }
    i += step.len;
  }
  return out;
}

}  // namespace platform::files

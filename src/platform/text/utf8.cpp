// Code-point views of UTF-8 texts: decoding, encoding, lengths and Python-style cuts.
#include <algorithm>

#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

using detail::read_at;
using detail::skip_ascii;

// Converts between UTF-8 and code points, and maps code-point indexes to byte offsets, on which
// the cuts rest. Decoding, counting and offset lookup advance by the length read_at reports, which
// is at least 1, so malformed input still moves them forward and each faulty step counts as one
// code point. ASCII bytes bypass that reader.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const auto step = read_at(s, i);
    out.push_back(step.cp);
    i += step.len;
  }
  return out;
}

// The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9, from
// 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates take this branch on purpose: that is how our texts carry them.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Recurses once at most, since U+FFFD fits the three-byte branch.
    append_utf8(out, detail::REPLACEMENT);
  }
}

std::string encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

size_t length(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = skip_ascii(s, i);
    // In an ASCII run bytes and code points are the same number, so the run is added whole; the
    // step below then takes the one non-ASCII sequence that ended it.
    n += next - i;
    i = next;
    if (i < s.size()) {
      i += read_at(s, i).len;
      ++n;
    }
  }
  return n;
}

// For index 2 in "aéb", the ASCII run moves i to 1 and leaves one code point to pass, and the
// two-byte é moves i to 3, where "b" starts. The min() below also keeps a huge index from
// overflowing the sum.
size_t byte_offset(std::string_view s, size_t cp_index) {
  size_t i = 0;
  while (cp_index > 0 && i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // Jump over a run of ASCII in one go, but never look past the code point asked for:
      // a short head of a long text must cost the head alone.
      const size_t run = skip_ascii(s.substr(0, i + std::min(cp_index, s.size() - i)), i) - i;
      i += run;
      cp_index -= run;
      continue;
    }
    i += read_at(s, i).len;
    --cp_index;
  }
  return i;
}

std::string prefix(std::string_view s, size_t n) { return std::string(s.substr(0, byte_offset(s, n))); }

std::string suffix(std::string_view s, size_t n) {
  if (n == 0) return {};
  if (n >= s.size()) return std::string(s);  // never more code points than bytes
  const size_t len = length(s);
  // Without this test, len - n would wrap around for an n between the code-point count and the
  // byte count.
  if (n >= len) return std::string(s);
  return std::string(s.substr(byte_offset(s, len - n)));
}

std::string slice(std::string_view s, int64_t start, int64_t stop) {
  const auto len = static_cast<int64_t>(length(s));
  auto clamp = [len](int64_t i) {
    // With five code points, -1 becomes 4, while -9 becomes -4 and is then clamped to 0.
    if (i < 0) i += len;
    return std::clamp<int64_t>(i, 0, len);
  };
  const int64_t a = clamp(start);
  const int64_t b = clamp(stop);
  if (b <= a) return {};
  const size_t from = byte_offset(s, static_cast<size_t>(a));
  // The second lookup starts at the first cut, so the head is not walked twice; its result is
  // relative to that cut and needs from added.
  const size_t to = from + byte_offset(s.substr(from), static_cast<size_t>(b - a));
  return std::string(s.substr(from, to - from));
}

bool has_surrogate(std::string_view s) {
  // An encoded surrogate starts with ED, but so do U+D000 to U+D7FF, so each hit is decoded before
  // it counts.
  for (size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1)) {
    const auto step = read_at(s, i);
    if (step.fault == detail::Utf8Fault::None && detail::is_surrogate(step.cp)) return true;
  }
  return false;
}

bool is_ascii(std::string_view s) { return skip_ascii(s, 0) == s.size(); }

}  // namespace platform::text

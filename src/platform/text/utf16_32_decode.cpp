// bytes.decode("utf-16-*" / "utf-32-*", "surrogatepass"), as json.loads decodes bytes it
// finds in those encodings: lone surrogates pass, only what no handler can read fails.
#include <cstdint>

#include "platform/text/text.h"

namespace platform::text {

namespace {

// Turns UTF-16 or UTF-32 bytes into UTF-8 text: this helper assembles one code unit in either byte
// order, and the decoders step through the units after the skipped prefix and hand each code point
// to append_utf8. Error positions count from the start of the input, prefix included. The helper
// checks no bounds, so its callers first make sure that i + width fits.
uint32_t unit(std::string_view bytes, size_t i, size_t width, bool big_endian) {
  uint32_t v = 0;
  for (size_t k = 0; k < width; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + (big_endian ? k : width - 1 - k)]);
    v = v << 8 | b;
  }
  return v;
}

}  // namespace

std::string decode_utf16_surrogatepass(std::string_view bytes, size_t skip, bool big_endian) {
  const std::string encoding = big_endian ? "utf-16-be" : "utf-16-le";
  std::string out;
  out.reserve(bytes.size());
  size_t i = skip;
  for (; i + 2 <= bytes.size(); i += 2) {
    char32_t cp = unit(bytes, i, 2, big_endian);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= bytes.size()) {
      const char32_t low = unit(bytes, i + 2, 2, big_endian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without
        // a low one after it keeps its own value.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    append_utf8(out, cp);
  }
  if (i < bytes.size()) throw_decode_error(encoding, bytes, i, bytes.size(), "truncated data");
  return out;
}

std::string decode_utf32_surrogatepass(std::string_view bytes, size_t skip, bool big_endian) {
  const std::string encoding = big_endian ? "utf-32-be" : "utf-32-le";
  std::string out;
  out.reserve(bytes.size() / 2);
  size_t i = skip;
  for (; i + 4 <= bytes.size(); i += 4) {
    const uint32_t cp = unit(bytes, i, 4, big_endian);
    // Checked before appending, because append_utf8 would turn such a value into U+FFFD instead of
    // failing.
    if (cp > 0x10FFFF) throw_decode_error(encoding, bytes, i, i + 4, "code point not in range(0x110000)");
    append_utf8(out, static_cast<char32_t>(cp));
  }
  if (i < bytes.size()) throw_decode_error(encoding, bytes, i, bytes.size(), "truncated data");
  return out;
}

}  // namespace platform::text

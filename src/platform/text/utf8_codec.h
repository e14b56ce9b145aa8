// One UTF-8 sequence reader shared by every walker in this facility, so that lengths,
// offsets, decoding and the bytes decoders all agree on where code points begin and end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::text::detail {

enum class Utf8Fault : uint8_t { None, InvalidStart, InvalidContinuation, Truncated };

struct Utf8Step {
  char32_t cp;      // U+FFFD when fault != None
  uint8_t len;      // bytes consumed; for a fault, the maximal invalid subpart
  Utf8Fault fault;
};

inline constexpr char32_t REPLACEMENT = 0xFFFD;

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The end of the run of ASCII bytes that starts at i, eight bytes at a time: texts are
// mostly ASCII, and every walker here skips such runs first.
inline size_t skip_ascii(std::string_view s, size_t i) {
  constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
  while (i + 8 <= s.size()) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & HIGH_BITS) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Reads the sequence at p (avail > 0 bytes). With allow_surrogates, ED A0..BF xx decodes
// to the surrogate it encodes (our texts carry Python's lone surrogates that way).
inline Utf8Step read_utf8(const unsigned char* p, size_t avail, bool allow_surrogates) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, Utf8Fault::None};
  if (b0 < 0xC2 || b0 > 0xF4) return {REPLACEMENT, 1, Utf8Fault::InvalidStart};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 < 0xE0) {
    need = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 < 0xF0) {
    need = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED && !allow_surrogates) hi = 0x9F;
  } else {
    need = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= avail) return {REPLACEMENT, static_cast<uint8_t>(i), Utf8Fault::Truncated};
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) return {REPLACEMENT, static_cast<uint8_t>(i), Utf8Fault::InvalidContinuation};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, static_cast<uint8_t>(need), Utf8Fault::None};
}

inline Utf8Step read_at(std::string_view s, size_t i) {
  return read_utf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, true);
}

inline bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace platform::text::detail

#include "platform/json/string_escape.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/utf8_codec.h"

namespace platform::json::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";

char* put_u_escape(char* p, unsigned unit) {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = kHex[(unit >> 12) & 0xF];
  p[3] = kHex[(unit >> 8) & 0xF];
  p[4] = kHex[(unit >> 4) & 0xF];
  p[5] = kHex[unit & 0xF];
  return p + 6;
}

// The short forms json knows; 0 when the byte has none.
char short_escape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\b': return 'b';
    case '\f': return 'f';
    default: return 0;
  }
}

// Printable ASCII other than the quotation mark and the backslash (and, under
// ensure_ascii, DEL): written as it is.
bool is_plain(unsigned char c, bool ensure_ascii) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && !(ensure_ascii && c == 0x7F);
}

// The end of the run of plain bytes from i. Replies are long and mostly plain, so where
// SSE2 is there they are scanned sixteen bytes at a time: a block is plain unless one of
// its bytes is a control character, a quotation mark, a backslash, non-ASCII or (under
// ensure_ascii) DEL.
size_t plain_end(std::string_view s, size_t i, bool ensure_ascii) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                del = _mm_set1_epi8(0x7F);
  while (i + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Signed, bytes of 0x80 and above are below 0x20 as well.
    __m128i flagged = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (ensure_ascii) flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(v, del));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged)))
      return i + static_cast<size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  while (i < s.size() && is_plain(static_cast<unsigned char>(s[i]), ensure_ascii)) ++i;
  return i;
}

void append_ascii_escape(std::string& out, unsigned char c) {
  char buf[6];
  if (char s = short_escape(c)) {
    buf[0] = '\\';
    buf[1] = s;
    out.append(buf, 2);
  } else {
    out.append(buf, static_cast<size_t>(put_u_escape(buf, c) - buf));
  }
}

// A run of non-ASCII bytes as \u escapes, code point by code point (an astral one as its
// surrogate pair, a malformed sequence as U+FFFD), through a small buffer.
void append_escaped_run(std::string& out, std::string_view run) {
  char buf[384];
  char* p = buf;
  for (size_t i = 0; i < run.size();) {
    const text::detail::Utf8Step step = text::detail::read_at(run, i);
    i += step.len;
    if (step.cp > 0xFFFF) {
      const char32_t v = step.cp - 0x10000;
      p = put_u_escape(p, 0xD800 | static_cast<unsigned>(v >> 10));
      p = put_u_escape(p, 0xDC00 | static_cast<unsigned>(v & 0x3FF));
    } else {
      p = put_u_escape(p, static_cast<unsigned>(step.cp));
    }
    if (p + 12 > buf + sizeof buf) {
      out.append(buf, static_cast<size_t>(p - buf));
      p = buf;
    }
  }
  out.append(buf, static_cast<size_t>(p - buf));
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, bool ensure_ascii) {
  out.reserve(out.size() + text.size());
  size_t i = 0;
  while (true) {
    const size_t plain = plain_end(text, i, ensure_ascii);
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // every ASCII byte the scan stops at is escaped
      append_ascii_escape(out, c);
      ++i;
      continue;
    }
    // A run of non-ASCII bytes: raw UTF-8 as it stands, or escaped.
    size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
    const std::string_view run = text.substr(i, j - i);
    if (ensure_ascii)
      append_escaped_run(out, run);
    else
      out += run;
    i = j;
  }
}

void append_quoted(std::string& out, std::string_view text, bool ensure_ascii) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  append_escaped(out, text, ensure_ascii);
  out += '"';
}

}  // namespace platform::json::detail

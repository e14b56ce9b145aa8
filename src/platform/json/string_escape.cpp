#include "platform/json/string_escape.h"

#include "platform/text/text.h"

namespace platform::json::detail {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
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

// Printable ASCII other than the quotation mark and the backslash: written as it is.
bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// Handles an ASCII byte; returns false when it is not ASCII.
bool append_ascii(std::string& out, unsigned char c, bool ensure_ascii) {
  if (c >= 0x80) return false;
  if (char s = short_escape(c)) {
    out += '\\';
    out += s;
  } else if (c < 0x20 || (ensure_ascii && c == 0x7F)) {
    append_u_escape(out, c);
  } else {
    out += static_cast<char>(c);
  }
  return true;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, bool ensure_ascii) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // A run that needs no escape is copied whole.
    size_t plain = i;
    while (plain < text.size() && is_plain(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      if (i == text.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (append_ascii(out, c, ensure_ascii)) {
      ++i;
      continue;
    }
    // A run of non-ASCII bytes: raw UTF-8 as it stands, or escaped code point by code point.
    size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
    std::string_view run = text.substr(i, j - i);
    if (!ensure_ascii) {
      out += run;
    } else {
      for (char32_t cp : text::decode(run)) {
        if (cp > 0xFFFF) {
          char32_t v = cp - 0x10000;
          append_u_escape(out, 0xD800 | static_cast<unsigned>(v >> 10));
          append_u_escape(out, 0xDC00 | static_cast<unsigned>(v & 0x3FF));
        } else {
          append_u_escape(out, static_cast<unsigned>(cp));
        }
      }
    }
    i = j;
  }
  out += '"';
}

}  // namespace platform::json::detail

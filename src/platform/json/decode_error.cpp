#include "platform/json/decode_error.h"

#include "platform/host/error.h"

namespace platform::json::detail {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string decode_error_text(std::string_view what, std::string_view doc, size_t byte_pos) {
  if (byte_pos > doc.size()) byte_pos = doc.size();
  // Counted only when an error is raised, so parsing itself stays linear.
  size_t pos = 0;
  size_t line = 1;
  size_t last_newline = 0;  // code point index of the last "\n" before pos, plus one
  for (size_t i = 0; i < byte_pos; ++i) {
    if (is_continuation(doc[i])) continue;
    if (doc[i] == '\n') {
      ++line;
      last_newline = pos + 1;
    }
    ++pos;
  }
  // Python: colno = pos - doc.rfind("\n", 0, pos), with rfind giving -1 when absent.
  size_t column = pos - last_newline + 1;
  std::string out(what);
  out += ": line " + std::to_string(line) + " column " + std::to_string(column) + " (char " +
         std::to_string(pos) + ")";
  return out;
}

void throw_decode_error(std::string_view what, std::string_view doc, size_t byte_pos) {
  throw Error(ErrorKind::ValueError, decode_error_text(what, doc, byte_pos));
}

}  // namespace platform::json::detail

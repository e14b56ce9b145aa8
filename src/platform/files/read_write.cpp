// Whole-file reads and writes with Python's open() errors.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/files/fd.h"
#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::files {

namespace {

using detail::UniqueFd;

bool is_surrogate_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

// A text with a lone surrogate cannot be written as UTF-8: the error Python's encoder
// raises, naming the first run of surrogates by code point position.
void check_encodable(std::string_view data) {
  if (!text::has_surrogate(data)) return;
  size_t pos = 0;
  size_t i = 0;
  while (i < data.size() && !is_surrogate_at(data, i)) {
    if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) ++pos;
    ++i;
  }
  if (i == data.size()) return;
  size_t first = i;
  size_t end = pos;
  while (i < data.size() && is_surrogate_at(data, i)) {
    i += 3;
    ++end;
  }
  std::string message = "'utf-8' codec can't encode ";
  if (end == pos + 1) {
    char32_t cp = text::decode(data.substr(first, 3)).at(0);
    static const char hex[] = "0123456789abcdef";
    message += "character '\\u";
    for (int shift = 12; shift >= 0; shift -= 4) message += hex[(cp >> shift) & 0xF];
    message += "' in position " + std::to_string(pos);
  } else {
    message += "characters in position " + std::to_string(pos) + "-" + std::to_string(end - 1);
  }
  message += ": surrogates not allowed";
  throw Error(ErrorKind::UnicodeEncodeError, message);
}

UniqueFd open_for_reading(const std::string& path) {
  detail::check_no_nul(path);
  UniqueFd fd = detail::open_or_throw(path, O_RDONLY);
  // open() of a folder succeeds for reading; Python refuses it there and then.
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path);
  return fd;
}

void write_with(const std::string& path, int flags, std::string_view data) {
  detail::check_no_nul(path);
  UniqueFd fd = detail::open_or_throw(path, O_WRONLY | O_CREAT | flags);
  check_encodable(data);
  detail::write_all(fd.get(), data);
  fd.close_checked();
}

}  // namespace

std::string read_bytes(const std::string& path) {
  UniqueFd fd = open_for_reading(path);
  return detail::read_all(fd.get());
}

std::string read_text(const std::string& path) {
  std::string bytes = read_bytes(path);
  std::string error;
  std::optional<std::string> text = text::decode_utf8_strict(bytes, &error);
  if (!text) throw Error(ErrorKind::UnicodeDecodeError, error);
  return text::universal_newlines(*text);
}

void write_text(const std::string& path, std::string_view data) { write_with(path, O_TRUNC, data); }

void append_line(const std::string& path, std::string_view line) { write_with(path, O_APPEND, line); }

}  // namespace platform::files

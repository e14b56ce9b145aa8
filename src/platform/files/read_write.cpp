// Whole-file reads and line appends with Python's open() errors (whole-file writes: whole_file.cpp).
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

UniqueFd open_for_reading(const std::string& path) {
  detail::check_no_nul(path);
  UniqueFd fd = detail::open_or_throw(path, O_RDONLY);
  // open() of a folder succeeds for reading; Python refuses it there and then.
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path);
  return fd;
}

}  // namespace

std::string read_bytes(const std::string& path) {
  UniqueFd fd = open_for_reading(path);
  return detail::read_all(fd.get());
}

std::string read_text(const std::string& path) {
  std::string bytes = read_bytes(path);
  text::check_strict_utf8(bytes);
  return text::universal_newlines(bytes);
}

void append_line(const std::string& path, std::string_view line) {
  detail::check_no_nul(path);
  UniqueFd fd = detail::open_or_throw(path, O_WRONLY | O_CREAT | O_APPEND);
  // Python's write fails after the open.
  text::check_utf8_encodable(line);
  detail::write_all(fd.get(), line);
  fd.close_checked();
}

}  // namespace platform::files

/*
 * Wraps descriptor calls so that failures become OSError and interrupted opens, reads and writes
 * are repeated. A writer should end with close_checked, because the destructor ignores what close
 * reports.
 */
#include "platform/files/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/error.h"

namespace platform::files::detail {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

void UniqueFd::close_checked() {
  int fd = fd_;
  // Given up before closing, so the destructor can't close the number again if this throws.
  fd_ = -1;
  // Linux frees the descriptor even when close fails, so it is never retried.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw_os_error(errno);
}

UniqueFd open_or_throw(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_os_error(errno, path);
  return UniqueFd(fd);
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw_os_error(errno);
    }
  }
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // A short write only drops the bytes already taken; the loop sends the rest.
    if (n >= 0)
      data.remove_prefix(static_cast<size_t>(n));
    else if (errno != EINTR)
      throw_os_error(errno);
  }
}

}  // namespace platform::files::detail

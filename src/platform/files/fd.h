// A file descriptor that closes itself, with EINTR-safe whole reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace platform::files::detail {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd();
  int get() const noexcept { return fd_; }
  // Closes now and raises OSError when the close reports a failure (a late write error).
  void close_checked();

 private:
  int fd_;
};

// open(2) with O_CLOEXEC, retried on EINTR; OSError naming `path` on failure.
UniqueFd open_or_throw(const std::string& path, int flags, int mode = 0666);
// Reads to end of file.
std::string read_all(int fd);
// Writes all of `data`, continuing after short writes and EINTR.
void write_all(int fd, std::string_view data);

}  // namespace platform::files::detail

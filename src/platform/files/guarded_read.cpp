/*
 * Opens a path once, checks what was opened, and serves later calls from that descriptor. The
 * constructor does the open and the type check, so replacing the path afterwards does not switch
 * the file that opened_path and read_all use. read_all advances the descriptor's offset, so a
 * second call returns just what lies beyond the first.
 */
#include "platform/files/guarded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/fs_encoding.h"
#include "platform/files/os_error.h"
#include "platform/files/path_text.h"

namespace platform::files {

namespace {

detail::UniqueFd open_regular(const std::string& path) {
  const std::string os_path = fs_encode(path);
  detail::check_no_nul(os_path);
  int fd;
  do {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, so that the type check
    // below is reached.
    fd = ::open(os_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_os_error_named(errno, path);
  detail::UniqueFd owned(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw_os_error_named(errno, path);
  if (S_ISDIR(st.st_mode)) throw_os_error_named(EISDIR, path);
  if (!S_ISREG(st.st_mode)) throw_os_error_named(EINVAL, path, "Not a regular file");
  return owned;
}

}  // namespace

GuardedFile::GuardedFile(const std::string& path) : path_(path), fd_(open_regular(path)) {}

std::optional<std::string> GuardedFile::opened_path() const {
  const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
  std::vector<char> buf(512);
  while (true) {
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target silently, so a result that fills the buffer may be incomplete
    // and is read again into twice the space.
    if (static_cast<size_t>(n) < buf.size()) return fs_decode(std::string_view(buf.data(), static_cast<size_t>(n)));
    // The last try has 2 MiB, because a full buffer of exactly 1 MiB still doubles once.
    if (buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string GuardedFile::read_all() {
  // One allocation for a file whose size is known; the loop still reads to the real end.
  struct stat st;
  std::string out;
  if (::fstat(fd_.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size) + 1);
  char chunk[65536];
  while (true) {
    size_t room = out.capacity() - out.size();
    // Large spare capacity is filled in place. With less than 64 KiB left the stack chunk takes
    // over, so the read that finds the end does not make out grow.
    if (room >= sizeof chunk) {
      size_t old = out.size();
      out.resize(out.capacity());
      ssize_t n = ::read(fd_.get(), out.data() + old, room);
      // Cuts out back to the bytes received, or to its old size on end or error.
      out.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
      if (n > 0) continue;
      if (n == 0) return out;
    } else {
      ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n > 0) {
        out.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) return out;
    }
    if (errno != EINTR) throw_os_error_named(errno, path_);
  }
}

}  // namespace platform::files

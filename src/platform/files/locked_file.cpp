#include "platform/files/locked_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/path_text.h"
#include "platform/host/error.h"

namespace platform::files {

namespace {

// True when the file behind `fd` is empty or its last byte is a line feed.
bool ends_with_line_end(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
  char last = '\n';
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, st.st_size - 1);
  } while (n < 0 && errno == EINTR);
  return n != 1 || last == '\n';
}

// Opens `path` with `flags` (created when missing) and waits for an exclusive flock on it.
detail::UniqueFd open_locked(const std::string& path, int flags) {
  detail::check_no_nul(path);
  detail::UniqueFd fd = detail::open_or_throw(path, flags | O_CREAT);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw_os_error(errno, path);
  }
  return fd;
}

}  // namespace

LockedAppendFile LockedAppendFile::open(const std::string& path) {
  return LockedAppendFile(open_locked(path, O_RDWR | O_APPEND));
}

FileLock FileLock::acquire(const std::string& lock_path) { return FileLock(open_locked(lock_path, O_RDONLY)); }

std::string LockedAppendFile::read_all() const {
  std::string out;
  char buf[1 << 16];
  off_t offset = 0;
  while (true) {
    ssize_t n = ::pread(fd_.get(), buf, sizeof buf, offset);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      offset += n;
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw_os_error(errno);
    }
  }
}

void LockedAppendFile::append(std::string_view data) {
  // One write(2) for the whole batch; a short write (a full disk) goes on with the rest.
  detail::write_all(fd_.get(), data);
}

void append_on_own_line(const std::string& path, std::string_view line) {
  detail::check_no_nul(path);
  int fd_flags = O_RDWR | O_APPEND | O_CREAT;
  int rc;
  do {
    rc = ::open(path.c_str(), fd_flags | O_CLOEXEC, 0666);
  } while (rc < 0 && errno == EINTR);
  // A file we may append to but not read: append as it is.
  if (rc < 0 && errno == EACCES) {
    detail::UniqueFd fd = detail::open_or_throw(path, O_WRONLY | O_APPEND | O_CREAT);
    detail::write_all(fd.get(), line);
    fd.close_checked();
    return;
  }
  if (rc < 0) throw_os_error(errno, path);
  detail::UniqueFd fd(rc);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) throw_os_error(EISDIR, path);
  if (ends_with_line_end(fd.get())) {
    detail::write_all(fd.get(), line);
  } else {
    std::string mended;
    mended.reserve(line.size() + 1);
    mended += '\n';
    mended += line;
    detail::write_all(fd.get(), mended);
  }
  fd.close_checked();
}

}  // namespace platform::files

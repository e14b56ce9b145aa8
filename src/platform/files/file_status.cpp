/*
 * Answers questions about files and folders through stat and readdir, turning system errors into
 * OSError. The two type tests share pathlib_stat, which decides whether a failure means false or
 * raises.
 */
#include "platform/files/file_status.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "platform/files/path_text.h"
#include "platform/host/error.h"

namespace platform::files {

int64_t mtime_ns(const std::string& path) {
  detail::check_no_nul(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw_os_error(errno, path);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
}

bool path_is_dir(const std::string& path) {
  struct stat st;
  return detail::pathlib_stat(path, &st) && S_ISDIR(st.st_mode);
}

bool path_is_file(const std::string& path) {
  struct stat st;
  return detail::pathlib_stat(path, &st) && S_ISREG(st.st_mode);
}

std::vector<std::string> list_dir(const std::string& path) {
  detail::check_no_nul(path);
  // Owns the stream, so it is closed on the throwing paths too.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) throw_os_error(errno, path);
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(dir.get())) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
  }
  if (errno != 0) throw_os_error(errno, path);
  return names;
}

}  // namespace platform::files

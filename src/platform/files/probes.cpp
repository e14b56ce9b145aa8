// os.path.exists / isfile / isdir and Path.exists().
#include <cerrno>
#include <sys/stat.h>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/host/error.h"

namespace platform::files {

namespace detail {

void check_no_nul(const std::string& path) {
  if (has_nul(path)) throw_value_error("embedded null byte");
}

bool pathlib_stat(const std::string& path, struct ::stat* st) {
  if (has_nul(path)) return false;  // pathlib turns the ValueError into False
  if (::stat(path.c_str(), st) == 0) return true;
  // EACCES is not among these errors, so it raises here, whereas exists gives false for it.
  if (pathlib_missing(errno)) return false;
  throw_os_error(errno, path);
}

}  // namespace detail

namespace {

// Every stat failure counts as false. The NUL test comes first because c_str() would end at the
// NUL and stat would then test a shorter path.
bool stat_ok(const std::string& path, struct stat* st) {
  return !detail::has_nul(path) && ::stat(path.c_str(), st) == 0;
}

}  // namespace

bool exists(const std::string& path) {
  struct stat st;
  return stat_ok(path, &st);
}

bool is_file(const std::string& path) {
  struct stat st;
  return stat_ok(path, &st) && S_ISREG(st.st_mode);
}

// stat follows symbolic links, so a link to a directory counts as one and a dangling link does
// not.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat_ok(path, &st) && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return detail::pathlib_stat(path, &st);
}

}  // namespace platform::files

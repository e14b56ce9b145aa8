/*
 * Creates uniquely named temporary folders and deletes whole folder trees. Deletion opens the top
 * folder, gives its descriptor to a recursive helper that empties it depth first, then removes the
 * folder itself by path. Failed removals are skipped, so part of a tree may remain, whereas a
 * failed creation throws.
 */
#include "platform/files/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/path_text.h"
#include "platform/host/error.h"

namespace platform::files {

namespace {

// Deeper trees are left in place rather than holding a descriptor per level without end.
constexpr int kMaxDepth = 256;

// Removes everything inside the open folder `dir_fd` (which it closes).
void empty_folder(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  // Names are collected before anything is deleted, since readdir need not give a consistent
  // listing while entries disappear.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int fd = ::dirfd(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The top folder has depth 0. At depth 256 plain entries still go but subfolders stay, so
      // removing their ancestors fails as not empty.
      if (depth >= kMaxDepth) continue;
      int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      empty_folder(child, depth + 1);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::string make_temp_dir(const std::string& dir, std::string_view prefix) {
  const std::string_view base = dir.empty() ? std::string_view(".") : std::string_view(dir);
  std::string pattern;
  pattern.reserve(base.size() + 1 + prefix.size());
  pattern.append(base);
  // An empty dir has already become ".", so back() is valid; prefix "job-" then gives
  // "./job-XXXXXX".
  if (base.back() != '/') pattern.append("/");
  pattern.append(prefix);
  detail::check_no_nul(pattern);
  const std::string attempted = pattern + "XXXXXX";
  std::vector<char> buffer(attempted.begin(), attempted.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw_os_error(errno, attempted);
  return std::string(buffer.data());
}

void remove_tree_quietly(const std::string& path) noexcept {
  if (path.empty() || detail::has_nul(path)) return;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  empty_folder(fd, 0);
  ::rmdir(path.c_str());
}

}  // namespace platform::files

// os.path.normpath and os.path.abspath.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/fs_encoding.h"
#include "platform/files/path_rules.h"
#include "platform/host/error.h"

namespace platform::files {

std::string os_normpath(std::string_view path) {
  if (path.empty()) return ".";
  size_t slashes = 0;
  // Exactly two leading slashes are kept, while three or more fold to one: "//a" stays, "///a"
  // becomes "/a".
  if (path[0] == '/') slashes = (path.size() >= 2 && path[1] == '/' && (path.size() == 2 || path[2] != '/')) ? 2 : 1;
  std::vector<std::string_view> kept;
  for (std::string_view c : path_components(path)) {
    // A ".." is kept only where a relative path has nothing left to fold, and at the root it is
    // dropped. "a/../../b" gives "../b", "/../b" gives "/b".
    if (c != ".." || (slashes == 0 && kept.empty()) || (!kept.empty() && kept.back() == ".."))
      kept.push_back(c);
    else if (!kept.empty())
      kept.pop_back();
  }
  std::string out(slashes, '/');
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '/';
    out += kept[k];
  }
  return out.empty() ? "." : out;
}

std::string getcwd() {
  std::vector<char> buf(4096);
  while (true) {
    if (::getcwd(buf.data(), buf.size())) return fs_decode(buf.data());
    // ERANGE means the buffer was too small. It doubles from 4096 bytes, and the call gives up
    // once 2 MiB is not enough.
    if (errno != ERANGE || buf.size() > (1u << 20)) throw_os_error(errno);
    buf.resize(buf.size() * 2);
  }
}

std::string abspath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return os_normpath(path);
  return os_normpath(join(getcwd(), path));
}

}  // namespace platform::files

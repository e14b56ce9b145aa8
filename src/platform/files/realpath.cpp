// os.path.realpath, component by component, as posixpath does it: links are read with
// lstat/readlink, ".." is applied to the path resolved so far.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "platform/files/files.h"
#include "platform/files/fs_encoding.h"
#include "platform/files/os_error.h"
#include "platform/files/path_rules.h"
#include "platform/files/path_text.h"
#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::files {

namespace {

// Python's stack gives out near 1000 nested links; ours must not overflow first.
constexpr int MAX_LINK_DEPTH = 900;

struct Resolver {
  bool strict;
  // A link's resolved form; nullopt while it is being resolved (seeing it then is a loop).
  std::map<std::string, std::optional<std::string>> seen;

  // posixpath.split
  static std::pair<std::string, std::string> split(const std::string& p) {
    size_t i = p.rfind('/');
    i = i == std::string::npos ? 0 : i + 1;
    std::string head = p.substr(0, i), tail = p.substr(i);
    if (!head.empty() && head.find_first_not_of('/') != std::string::npos)
      head.erase(head.find_last_not_of('/') + 1);
    return {head, tail};
  }

  static std::string read_link(const std::string& path, const std::string& os_path) {
    std::vector<char> buf(256);
    while (true) {
      ssize_t n = ::readlink(os_path.c_str(), buf.data(), buf.size());
      if (n < 0) throw_os_error_named(errno, path);
      if (static_cast<size_t>(n) < buf.size()) return fs_decode(std::string_view(buf.data(), static_cast<size_t>(n)));
      buf.resize(buf.size() * 2);
    }
  }

  // _joinrealpath: (path, ok), ok false once a loop left the rest unresolved.
  std::pair<std::string, bool> join_real(std::string path, std::string_view rest, int depth) {
    if (depth > MAX_LINK_DEPTH) throw Error(ErrorKind::RuntimeError, "maximum recursion depth exceeded");
    if (!rest.empty() && rest[0] == '/') {
      rest.remove_prefix(1);
      path = "/";
    }
    while (!rest.empty()) {
      size_t cut = rest.find('/');
      std::string_view name = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (!path.empty()) {
          auto [head, tail] = split(path);
          path = tail == ".." ? join({head, "..", ".."}) : head;
        } else {
          path = "..";
        }
        continue;
      }
      std::string newpath = join(path, name);
      const std::string os_path = fs_encode(newpath);
      detail::check_no_nul(os_path);
      struct stat st;
      bool is_link = false;
      if (::lstat(os_path.c_str(), &st) == 0)
        is_link = S_ISLNK(st.st_mode);
      else if (strict)
        throw_os_error_named(errno, newpath);
      if (!is_link) {
        path = std::move(newpath);
        continue;
      }
      auto known = seen.find(newpath);
      if (known != seen.end()) {
        if (known->second) {
          path = *known->second;
          continue;
        }
        if (strict) {
          struct stat ignored;
          int err = ::stat(os_path.c_str(), &ignored) == 0 ? ELOOP : errno;
          throw_os_error_named(err, newpath);
        }
        return {join(newpath, rest), false};
      }
      seen[newpath] = std::nullopt;
      auto [resolved, ok] = join_real(path, read_link(newpath, os_path), depth + 1);
      if (!ok) return {join(resolved, rest), false};
      path = resolved;
      seen[newpath] = path;
    }
    return {path, true};
  }
};

}  // namespace

std::string realpath(std::string_view path, bool strict) {
  Resolver r{strict, {}};
  return abspath(r.join_real(std::string(), path, 0).first);
}

std::string path_resolve(std::string_view path) {
  std::string resolved = realpath(path);
  // The lenient walk leaves a loop unresolved; following the result tells a loop apart.
  struct stat ignored;
  if (::stat(fs_encode(resolved).c_str(), &ignored) != 0 && errno == ELOOP)
    throw Error(ErrorKind::RuntimeError, "Symlink loop from " + text::repr_str(resolved));
  return resolved;
}

}  // namespace platform::files

// Lexical path operations of os.path and PurePosixPath; the file system is not touched.
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace platform::files {

namespace {

// "/" or "//" (exactly two, as POSIX leaves that root to the implementation), else "".
std::string_view root_of(std::string_view path) {
  if (path.empty() || path[0] != '/') return {};
  // "//a" keeps the root "//", while "///a" falls through to "/".
  if (path.size() >= 2 && path[1] == '/' && (path.size() == 2 || path[2] != '/')) return "//";
  return "/";
}

// Joins the first count parts behind the root; parent passes one less than it has to drop the
// last. An empty result becomes ".".
std::string assemble(std::string_view root, const std::vector<std::string_view>& parts, size_t count) {
  std::string out(root);
  for (size_t k = 0; k < count; ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// An absolute b replaces the path. Otherwise one slash is added unless the path is empty or
// already ends with one, so "a" with an empty b gives "a/".
void join_onto(std::string& path, std::string_view b) {
  if (!b.empty() && b.front() == '/')
    path.assign(b);
  else if (path.empty() || path.back() == '/')
    path += b;
  else
    (path += '/') += b;
}

}  // namespace

// The views point into the characters of path, which must outlive them. ".." is kept as a
// component, as folding it could change the meaning when a link precedes it.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // With i equal to the size, a last pass sees an empty component and drops it; j + 1 then ends
  // the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view c = path.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

std::string join(std::string_view a, std::string_view b) {
  std::string path(a);
  join_onto(path, b);
  return path;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string path;
  bool first = true;
  for (std::string_view p : parts) {
    if (first)
      path.assign(p);
    else
      join_onto(path, p);
    first = false;
  }
  return path;
}

std::string dirname(std::string_view path) {
  size_t cut = path.rfind('/');
  // The cut keeps the slash, so "/a" gives "/", while "a//b" gives "a//" and is trimmed to "a".
  std::string head(path.substr(0, cut == std::string_view::npos ? 0 : cut + 1));
  // A head of slashes only stays as it is; otherwise its trailing slashes go.
  if (head.find_first_not_of('/') != std::string::npos)
    head.erase(head.find_last_not_of('/') + 1);
  return head;
}

// A trailing slash gives an empty name: "a/" has none, which make_dirs tests for.
std::string basename(std::string_view path) {
  size_t cut = path.rfind('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// "a/./b//../c" becomes "a/b/../c": unlike os_normpath, this does not fold "..".
std::string normpath(std::string_view path) {
  auto parts = path_components(path);
  return assemble(root_of(path), parts, parts.size());
}

// "a" gives ".", "/" stays "/", and "a/.." gives "a".
std::string parent(std::string_view path) {
  auto parts = path_components(path);
  return assemble(root_of(path), parts, parts.empty() ? 0 : parts.size() - 1);
}

}  // namespace platform::files

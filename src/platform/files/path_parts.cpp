// The parts of a path text as PurePosixPath gives them, and the absolute form of a path.
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/files.h"
#include "platform/host/error.h"

namespace platform::files {

std::string name(std::string_view path) {
  const std::string norm = normpath(path);
  if (norm == "." || norm.find_first_not_of('/') == std::string::npos) return "";
  return basename(norm);
}

std::string stem(std::string_view path) {
  std::string n = name(path);
  const size_t dot = n.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < n.size()) n.resize(dot);
  return n;
}

std::string absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return normpath(path);
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() >= (1u << 20)) throw_os_error(errno);
    buf.resize(buf.size() * 2);
  }
  return normpath(join(buf.data(), path));
}

}  // namespace platform::files

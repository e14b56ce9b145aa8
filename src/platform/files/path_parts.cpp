// The parts of a path text as PurePosixPath gives them, and the absolute form of a path.
#include "platform/files/files.h"
#include "platform/files/path_rules.h"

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
  return normpath(join(getcwd(), path));
}

}  // namespace platform::files

// os.makedirs(path, exist_ok=True), step for step.
#include <cerrno>
#include <sys/stat.h>

#include <tuple>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/host/error.h"

namespace platform::files {

namespace {

// os.path.split
std::pair<std::string, std::string> split(const std::string& path) {
  return {dirname(path), basename(path)};
}

// Recurses up to the nearest existing ancestor, then makes the directories on the way back down.
void make_dirs(const std::string& name) {
  auto [head, tail] = split(name);
  // "a/b/" splits into "a/b" and an empty tail, so the head is split again into "a" and "b".
  if (tail.empty()) std::tie(head, tail) = split(head);
  if (!head.empty() && !tail.empty() && !exists(head)) {
    try {
      make_dirs(head);
    } catch (const Error& e) {
      // Another process made it meanwhile: fine, as Python's FileExistsError pass.
      if (e.kind() != ErrorKind::OSError || e.err_no() != EEXIST) throw;
    }
    if (tail == ".") return;
  }
  if (::mkdir(name.c_str(), 0777) != 0) {
    // errno is saved first because the stat in is_dir can overwrite it. An existing directory
    // counts as success, an existing file raises.
    int err = errno;
    if (!is_dir(name)) throw_os_error(err, name);
  }
}

}  // namespace

void makedirs(const std::string& path) {
  detail::check_no_nul(path);
  make_dirs(path);
}

}  // namespace platform::files

#include "deliberation/finalize/transcript_file.h"

#include <cerrno>

#include "platform/files/files.h"
#include "platform/host/error.h"

namespace deliberation::finalize {

namespace files = platform::files;

namespace {

constexpr int MAX_NAME_ATTEMPTS = 1000;

bool name_taken(const platform::Error& e) { return e.kind() == platform::ErrorKind::OSError && e.err_no() == EEXIST; }

}  // namespace

std::string create_under_free_name(const std::string& path, const files::TextSource& source) {
  const std::string name = files::name(path);
  const std::string stem = files::stem(path);
  const std::string suffix = name.substr(stem.size());
  // The folder part exactly as the caller wrote it, so the result reads like the request.
  const bool ends_in_name = !name.empty() && path.size() >= name.size() &&
                            path.compare(path.size() - name.size(), name.size(), name) == 0;
  const std::string folder = ends_in_name ? path.substr(0, path.size() - name.size()) : files::parent(path) + "/";
  // Written and synced once, then linked under the first free name: no name ever holds a
  // part of it.
  files::PendingFile pending = files::PendingFile::write(path, source);
  std::string candidate = path;
  for (int n = 2;; ++n) {
    try {
      pending.link_exclusive(candidate);
      return candidate;
    } catch (const platform::Error& e) {
      if (!name_taken(e) || n > MAX_NAME_ATTEMPTS) throw;
    }
    candidate = folder + stem + "_" + std::to_string(n) + suffix;
  }
}

}  // namespace deliberation::finalize

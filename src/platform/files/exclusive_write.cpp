/*
 * Creates a file under the first free name, letting the exclusive open itself test each candidate,
 * so no other process can take the name between a check and the creation.
 */
#include "platform/files/exclusive_write.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/files/fd.h"
#include "platform/host/error.h"

namespace platform::files {

namespace {

constexpr int kMaxNameAttempts = 1000;

}  // namespace

std::string create_new_file(const std::string& path, std::string_view data) {
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A dot that starts the name opens no suffix: ".env" continues as ".env_2", "a.tar.gz" as
  // "a.tar_2.gz".
  const size_t stem_end = dot != std::string::npos && dot > name_at ? dot : path.size();
  const std::string head = path.substr(0, stem_end);
  const std::string suffix = path.substr(stem_end);
  std::string candidate = path;
  for (int n = 2;; ++n) {
    try {
      detail::UniqueFd fd = detail::open_or_throw(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
      detail::write_all(fd.get(), data);
      fd.close_checked();
      return candidate;
    } catch (const Error& e) {
      // Only a taken name leads to another try, ending with "_1000".
      if (e.kind() != ErrorKind::OSError || e.err_no() != EEXIST || n > kMaxNameAttempts) throw;
    }
    candidate = head + "_" + std::to_string(n) + suffix;
  }
}

}  // namespace platform::files

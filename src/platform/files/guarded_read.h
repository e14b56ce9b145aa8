// A file opened for a guarded read: read-only, without blocking, never as a controlling
// terminal, closed on exec, and only when it is a regular file; the caller can then ask
// where the system actually opened it before reading a byte.
#pragma once

#include <optional>
#include <string>

#include "platform/files/fd.h"

namespace platform::files {

class GuardedFile {
 public:
  // OSError naming `path` when the open fails; IsADirectoryError (EISDIR) for a folder
  // and OSError(EINVAL, "Not a regular file") for a FIFO, socket or device, so that no
  // read can wait without end. ValueError for a NUL in the path.
  explicit GuardedFile(const std::string& path);
  GuardedFile(GuardedFile&&) noexcept = default;

  // The absolute path the descriptor refers to (/proc/self/fd/N), nullopt when it
  // cannot be read back.
  std::optional<std::string> opened_path() const;
  // Everything from the current offset to the end, as bytes.
  std::string read_all();

 private:
  std::string path_;
  detail::UniqueFd fd_;
};

}  // namespace platform::files

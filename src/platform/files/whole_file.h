// Files written whole or not at all. The content goes to a temporary file in the target's
// folder and is synced to disk; only then does it take the name, by rename (replacing a
// file) or by link (an exclusive create). A failure leaves the name as it was and removes
// the temporary, so a reader or a later run never meets a cut-off file.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// A written and synced temporary file that has no name of its own yet.
class PendingFile {
 public:
  // Writes `data` to a new temporary file in the folder of `path` (mode 0666 & ~umask)
  // and syncs it. OSError on failure: naming `error_name` when the file cannot be created
  // (`path` when empty), without a name when the write or the sync fails (a full disk), as
  // Python's open() and write() report them.
  static PendingFile write(const std::string& path, std::string_view data, const std::string& error_name = {});
  PendingFile(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  PendingFile& operator=(PendingFile&&) = delete;
  // Removes the temporary when it never got its name.
  ~PendingFile();

  // Names the file `path` (in the same folder) only when no entry has that name, a
  // dangling symbolic link included: FileExistsError (EEXIST) otherwise, and the file stays
  // pending, so the caller may try another name.
  void link_exclusive(const std::string& path);
  // Names the file `path`, replacing what stands there (no symbolic link is followed: pass
  // the resolved path). A regular file replaced keeps its permission bits and, where the
  // process may set them, its owner and group.
  void replace(const std::string& path);

 private:
  PendingFile(std::string folder, std::string temp) : folder_(std::move(folder)), temp_(std::move(temp)) {}
  void named();

  std::string folder_;
  std::string temp_;  // empty once the file has its name
};

}  // namespace platform::files

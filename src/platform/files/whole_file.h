// Files written whole or not at all. The content goes to a temporary file in the target's
// folder and is synced to disk; only then does it take the name, by rename (replacing a
// file) or by link (an exclusive create). A failure leaves the name as it was and removes
// the temporary, so a reader or a later run never meets a cut-off file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::files {

// Takes the file's text piece by piece, in order.
using TextSink = std::function<void(std::string_view)>;
// Hands the whole text to the sink, in one piece or many (a large text made on the fly is
// never held whole). Each piece holds whole characters. What it raises passes through,
// and the file is then not written.
using TextSource = std::function<void(const TextSink&)>;

// A text held whole, as a source (the text must outlive it).
inline TextSource whole_text(std::string_view data) {
  return [data](const TextSink& sink) { sink(data); };
}

// write_text and create_text_exclusive (files.h) for a text that comes in pieces.
void write_text_from(const std::string& path, const TextSource& source);
void create_text_exclusive_from(const std::string& path, const TextSource& source);

// A written and synced temporary file that has no name of its own yet.
class PendingFile {
 public:
  // Writes the source's text to a new temporary file in the folder of `path` (mode 0666 &
  // ~umask) and syncs it. A piece holding an encoded surrogate raises UnicodeEncodeError.
  // OSError on failure: naming `error_name` when the file cannot be created (`path` when
  // empty), without a name when the write or the sync fails (a full disk), as Python's
  // open() and write() report them.
  static PendingFile write(const std::string& path, const TextSource& source, const std::string& error_name = {});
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

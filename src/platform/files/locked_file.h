// Files shared by several processes: an exclusive whole-file lock (flock) for a
// read-decide-append or a read-modify-replace, and appends that never glue onto a torn
// last line.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/fd.h"

namespace platform::files {

// A file opened for reading and appending (created when missing, never truncated) and
// held under an exclusive flock until it is closed. Every write lands at the end.
class LockedAppendFile {
 public:
  // Opens `path` and waits without limit for the lock (call it without the host's lock
  // held). OSError on failure.
  static LockedAppendFile open(const std::string& path);
  // The whole file from its first byte.
  std::string read_all() const;
  // One write of `data` at the end of the file.
  void append(std::string_view data);
  // Closes (releasing the lock) and raises OSError when the close reports a failure.
  void close() { fd_.close_checked(); }

 private:
  explicit LockedAppendFile(detail::UniqueFd fd) : fd_(std::move(fd)) {}
  detail::UniqueFd fd_;
};

// An exclusive flock on a lock file of its own, held until destroyed: the guard of a
// read-modify-write whose data file is replaced by rename (its inode changes with every
// write, so a lock on it would guard nothing). The lock file is created when missing
// (mode 0666 & ~umask) and never written.
class FileLock {
 public:
  // Waits without limit for the lock (call it without the host's lock held). OSError on
  // failure.
  static FileLock acquire(const std::string& lock_path);

 private:
  explicit FileLock(detail::UniqueFd fd) : fd_(std::move(fd)) {}
  detail::UniqueFd fd_;
};

// Appends `line` (which carries its own "\n") with one write to a file opened for
// appending (created with mode 0666 & ~umask), first starting a new line when the file
// does not end with one, so that a torn earlier write never joins two records.
void append_on_own_line(const std::string& path, std::string_view line);

}  // namespace platform::files

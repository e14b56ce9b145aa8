// File status with Python's os.stat and pathlib semantics, and folder listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::files {

// os.stat(path).st_mtime_ns, following links: Error(OSError) with the errno on failure,
// Error(ValueError) for a NUL in the path.
int64_t mtime_ns(const std::string& path);
// Path.is_dir() / Path.is_file(), following links: False when the path is missing, runs
// through a non-folder or loops (ENOENT, ENOTDIR, ELOOP, EBADF); any other failure, such
// as EACCES, raises Error(OSError) as pathlib does.
bool path_is_dir(const std::string& path);
bool path_is_file(const std::string& path);
// The names of the entries directly inside a folder ("." and ".." left out), in the
// order the system lists them; Error(OSError) when the folder cannot be opened.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace platform::files

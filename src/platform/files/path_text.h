// Path texts as the OS takes them.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace platform::files::detail {

// Python refuses a path with a NUL byte before any system call.
inline bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }
// ValueError("embedded null byte") for such a path.
void check_no_nul(const std::string& path);
// The stat() errors that pathlib's tests take as "not there" (False) rather than raise.
inline bool pathlib_missing(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EBADF; }
// stat() for pathlib's tests: false for a NUL in the path and for the errors above, OSError
// for any other failure.
bool pathlib_stat(const std::string& path, struct ::stat* st);

}  // namespace platform::files::detail

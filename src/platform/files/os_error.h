// OSError as Python raises it for a call on a path: errno, strerror and the file name,
// with the message text str() gives ("[Errno 2] No such file or directory: 'a'").
#pragma once

#include <string>

namespace platform::files {

// `strerror` empty means the system's text for err_no.
[[noreturn]] void throw_os_error_named(int err_no, const std::string& path, const std::string& strerror = {});

}  // namespace platform::files

/*
 * Builds and throws one Error for a failed call on a path; errno, reason and path travel beside
 * the message as separate values.
 */
#include "platform/files/os_error.h"

#include <cstring>

#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::files {

void throw_os_error_named(int err_no, const std::string& path, const std::string& strerror) {
  std::string reason = strerror.empty() ? std::string(std::strerror(err_no)) : strerror;
  std::string message = "[Errno " + std::to_string(err_no) + "] " + reason + ": " + text::repr_str(path);
  // The message already holds its copy of reason, so reason can be moved.
  throw Error(ErrorKind::OSError, message, err_no).with_os_detail(std::move(reason), path);
}

}  // namespace platform::files

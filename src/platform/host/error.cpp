/*
 * Maps error kinds to exception names and turns errno values into thrown errors. throw_os_error
 * takes its text from os_error_message and also stores the number in the Error, so a catcher can
 * branch on err_no() without parsing the message.
 */
#include "platform/host/error.h"

#include <cstring>

namespace platform {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ValueError: return "ValueError";
    case ErrorKind::TypeError: return "TypeError";
    case ErrorKind::KeyError: return "KeyError";
    case ErrorKind::IndexError: return "IndexError";
    case ErrorKind::AttributeError: return "AttributeError";
    case ErrorKind::ImportError: return "ImportError";
    case ErrorKind::OSError: return "OSError";
    case ErrorKind::TimeoutError: return "TimeoutError";
    case ErrorKind::OverflowError: return "OverflowError";
    case ErrorKind::RuntimeError: return "RuntimeError";
    case ErrorKind::RecursionError: return "RecursionError";
    case ErrorKind::UnicodeEncodeError: return "UnicodeEncodeError";
    case ErrorKind::UnicodeDecodeError: return "UnicodeDecodeError";
    case ErrorKind::PrivateSpaceRefused: return "_PrivateSpaceRefused";
    case ErrorKind::Fatal: return "BaseException";
    case ErrorKind::Other: return "Exception";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "Exception";
}

std::string os_error_message(int err_no, const std::string& path) {
  // On Linux, 2 with path "/x" gives "[Errno 2] No such file or directory: '/x'". The path is
  // inserted as it is, without escaping quotes.
  std::string m = "[Errno " + std::to_string(err_no) + "] " + std::strerror(err_no);
  if (!path.empty()) m += ": '" + path + "'";
  return m;
}

void throw_os_error(int err_no, const std::string& path) {
  throw Error(ErrorKind::OSError, os_error_message(err_no, path), err_no);
}

}  // namespace platform

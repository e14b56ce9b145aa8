// Errors that cross the engine: each carries the host error kind it stands for, so the
// binding can raise the matching Python exception (and re-raise a host's own unchanged).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

class HostObject;

enum class ErrorKind {
  ValueError,
  TypeError,
  KeyError,
  IndexError,
  AttributeError,
  ImportError,  // ModuleNotFoundError included
  OSError,      // errno() tells which
  TimeoutError,
  OverflowError,
  RuntimeError,
  RecursionError,  // nesting too deep (a RuntimeError to the host)
  UnicodeEncodeError,
  UnicodeDecodeError,
  PrivateSpaceRefused,  // the module's own error class
  Fatal,                // KeyboardInterrupt, SystemExit: never swallowed by fail-soft guards
  Other,                // any other ordinary host exception
};

const char* error_kind_name(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message, int err_no = 0,
        std::shared_ptr<HostObject> original = nullptr)
      : std::runtime_error(message), kind_(kind), errno_(err_no), original_(std::move(original)) {}

  ErrorKind kind() const noexcept { return kind_; }
  int err_no() const noexcept { return errno_; }
  // The host's own exception object when the error came from the host; the binding
  // re-raises it unchanged.
  const std::shared_ptr<HostObject>& original() const noexcept { return original_; }
  bool is_fatal() const noexcept { return kind_ == ErrorKind::Fatal; }
  // The host exception this error was raised from: the binding raises it `from` that cause.
  Error& with_cause(std::shared_ptr<HostObject> cause) {
    cause_ = std::move(cause);
    return *this;
  }
  const std::shared_ptr<HostObject>& cause() const noexcept { return cause_; }
  // An OSError's strerror text and file name, when the raiser knew them, so the host can
  // raise OSError(errno, strerror, filename) with `filename` set.
  Error& with_os_detail(std::string strerror, std::string filename) {
    os_detail_ = OsDetail{std::move(strerror), std::move(filename)};
    return *this;
  }
  struct OsDetail {
    std::string strerror;
    std::string filename;
  };
  const std::optional<OsDetail>& os_detail() const noexcept { return os_detail_; }
  // A UnicodeDecodeError's or UnicodeEncodeError's five arguments, so the host gets the
  // exact class: the codec, the object (the bytes, or the text in UTF-8), the failing span
  // (bytes of the bytes, code points of the text; end excluded) and the reason.
  struct UnicodeDetail {
    std::string encoding;
    std::shared_ptr<const std::string> object;
    size_t start = 0;
    size_t end = 0;
    std::string reason;
  };
  Error& with_unicode_detail(UnicodeDetail detail) {
    unicode_detail_ = std::move(detail);
    return *this;
  }
  const std::optional<UnicodeDetail>& unicode_detail() const noexcept { return unicode_detail_; }

 private:
  ErrorKind kind_;
  int errno_;
  std::shared_ptr<HostObject> original_;
  std::shared_ptr<HostObject> cause_;
  std::optional<OsDetail> os_detail_;
  std::optional<UnicodeDetail> unicode_detail_;
};

// Shorthands for the kinds the engine raises itself.
[[noreturn]] inline void throw_value_error(const std::string& m) { throw Error(ErrorKind::ValueError, m); }
[[noreturn]] inline void throw_type_error(const std::string& m) { throw Error(ErrorKind::TypeError, m); }
// OSError with Python's message shape: "[Errno N] strerror: 'path'" (path omitted when empty).
[[noreturn]] void throw_os_error(int err_no, const std::string& path = {});
std::string os_error_message(int err_no, const std::string& path = {});

}  // namespace platform

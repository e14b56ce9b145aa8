// One HTTPS (or HTTP) POST on libcurl, shaped like Python's urllib.request.urlopen: the
// body bytes and headers go out exactly as given (HTTP/1.1), the whole reply body is read,
// proxies come from the environment by urllib's rules, trust from SSL_CERT_FILE and
// SSL_CERT_DIR when set. Transport failures carry urllib's own texts, because the
// availability detectors read them. A transfer is cancellable from another thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Cancels the transfers that run under it; any thread may call cancel(). A transfer that
// sees it stops at once (the poll loop is woken) with a TransferError of kind "Cancelled".
class Cancel {
 public:
  Cancel();
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;
  void cancel();
  bool cancelled() const;

  struct State;  // the transfers waiting under this token
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Makes `token` the calling thread's cancellation for the scope's life: transfers started
// on this thread without a token of their own obey it. Scopes nest.
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<Cancel> token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<Cancel> previous_;
};
std::shared_ptr<Cancel> current_cancel();

struct Request {
  std::string url;
  Headers headers;       // sent in this order, names as written
  std::string body;      // sent byte for byte
  // Python's socket time-out: the longest wait for a connection or for any progress.
  double network_timeout_seconds = 45.0;
  // A reply body beyond this is refused rather than held in memory.
  size_t max_body_bytes = size_t{64} << 20;
  // Else the thread's current one. The thread's process cancellation scope ends the
  // transfer as well, and on the host's signal thread a pending signal's exception does.
  std::shared_ptr<Cancel> cancel;
};

struct Response {
  long status = 0;
  std::string reason;    // the status line's reason phrase
  Headers headers;       // names in lower case
  std::string body;
  const std::string* header(std::string_view lower_name) const;
};

// A transport failure. `kind` names the Python error that urllib raises for it
// ("URLError", "TimeoutError", "RemoteDisconnected", "ConnectionResetError",
// "IncompleteRead", "ValueError"), or "Cancelled"; `message` is that error's text. The
// request URL never appears in either.
class TransferError : public std::runtime_error {
 public:
  TransferError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

// POSTs the request and returns the reply whatever its status. Throws TransferError.
Response post(const Request& request);

// The proxy urllib would use for this URL ("" for none): the scheme's <scheme>_proxy
// variable (lower case preferred over upper case), unless no_proxy/NO_PROXY bypasses the
// host. Read from the environment at each call.
std::string proxy_for(const std::string& url);

// urllib's "HTTP Error <status>: <reason>".
std::string http_error_text(const Response& response);

}  // namespace platform::http

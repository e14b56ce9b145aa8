// The POST itself: one easy handle driven by a multi handle, so the wait for the network
// is one poll that a cancellation or the inactivity time-out ends at once.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/http/cancel_state.h"
#include "platform/http/curl_library.h"
#include "platform/http/http.h"
#include "platform/http/transfer_failure.h"
#include "platform/http/url.h"
#include "platform/process/cancellation.h"
#include "platform/process/signal_watch.h"
#include "platform/text/text.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* c) const { detail::curl().easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { detail::curl().multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { detail::curl().slist_free_all(l); }
};

// Restarts the inactivity time-out: post() measures idle time from this moment.
void progressed(detail::TransferState& t) { t.last_progress = Clock::now(); }

// libcurl calls this once per complete header line, status lines included. Returning n accepts the
// line; another value would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<detail::TransferState*>(user);
  size_t n = size * count;
  progressed(t);
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (a tunnel's, an interim 100, then the reply's) starts afresh.
    t.response.headers.clear();
    size_t sp = line.find(' ');
    // For "HTTP/1.1 404 Not Found", rest is "404 Not Found", code is "404" and the reason "Not
    // Found". A line that ends after the code gives an empty reason.
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    size_t sp2 = rest.find(' ');
    std::string code(rest.substr(0, sp2));
    t.response.status = std::strtol(code.c_str(), nullptr, 10);
    t.response.reason = sp2 == std::string_view::npos ? std::string() : std::string(rest.substr(sp2 + 1));
    // Kept apart because later status lines overwrite the response: transfer_failure() needs the
    // proxy's own reason when a tunnel is refused.
    if (!t.first_status) {
      t.first_status = t.response.status;
      t.first_reason = t.response.reason;
    }
    return n;
  }
  size_t colon = line.find(':');
  // The blank line that ends a header block has no colon and adds nothing. Repeated names stay as
  // separate entries.
  if (colon != std::string_view::npos) {
    t.response.headers.emplace_back(detail::lower_ascii(std::string(line.substr(0, colon))),
                                    text::strip(line.substr(colon + 1)));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<detail::TransferState*>(user);
  size_t n = size * count;
  progressed(t);
  // Tested before the append, so the held body never exceeds max_body; a body of exactly that size
  // passes. The flag lets transfer_failure() tell this abort from another write error.
  if (t.response.body.size() + n > t.max_body) {
    t.too_large = true;
    return 0;  // aborts with CURLE_WRITE_ERROR
  }
  t.response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& t = *static_cast<detail::TransferState*>(user);
  // libcurl also calls this while nothing moves, so only a changed byte count is progress. The
  // stored counts start at -1, which makes the first call count too.
  if (dlnow != t.seen_down || ulnow != t.seen_up) {
    t.seen_down = dlnow;
    t.seen_up = ulnow;
    progressed(t);
  }
  return 0;
}

// CR or LF would end the header line early, and NUL would cut the C string short. The explicit
// length 3 is needed for the NUL to belong to the searched set.
bool safe_header_text(const std::string& s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::unique_ptr<curl_slist, ListDeleter> header_list(const Headers& headers) {
  const detail::CurlLibrary& lib = detail::curl();
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) {
    curl_slist* next = lib.slist_append(list, line.c_str());
    if (!next) {
      lib.slist_free_all(list);
      throw TransferError("MemoryError", "out of memory");
    }
    list = next;
  };
  for (const auto& [name, value] : headers) {
    if (name.empty() || !safe_header_text(name) || name.find(':') != std::string::npos)
      throw TransferError("ValueError", "Invalid header name");
    // Never quote the value: it may be the credential.
    if (!safe_header_text(value)) throw TransferError("ValueError", "Invalid header value");
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" removes it).
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl's own defaults that the request does not ask for.
  add("Expect:");
  add("Accept:");
  return std::unique_ptr<curl_slist, ListDeleter>(list);
}

// Rejects a URL before any handle is created. "http:foo" passes both scheme tests and fails at the
// host test, since split_url() leaves the authority empty without "//".
void check_url(const std::string& url) {
  detail::UrlParts parts = detail::split_url(url);
  if (parts.scheme.empty())
    throw TransferError("ValueError", url.empty() ? "unknown url type: ''" : "unknown url type: the URL names no scheme");
  if (parts.scheme != "http" && parts.scheme != "https")
    throw TransferError("URLError", "<urlopen error unknown url type: " + parts.scheme + ">");
  if (parts.authority.empty()) throw TransferError("URLError", "<urlopen error no host given>");
}

// Registers the multi handle with the token for the transfer's life.
class Waiting {
 public:
  // The flag is tested and the handle inserted under one lock, the same that cancel() takes. A
  // concurrent cancel() is therefore either seen here or finds the handle in `waiting` and wakes
  // it. A throw for a cancelled token leaves nothing registered.
  Waiting(const std::shared_ptr<Cancel>& token, CURLM* multi) : token_(token), multi_(multi) {
    if (!token_) return;
    std::lock_guard<std::mutex> lock(token_->state().mutex);
    if (token_->state().cancelled) throw TransferError("Cancelled", detail::CANCELLED_TEXT);
    token_->state().waiting.insert(multi_);
  }
  // Takes the lock so that cancel() cannot be waking this multi handle while it goes away: post()
  // destroys the handle only after this has run.
  ~Waiting() {
    if (!token_) return;
    std::lock_guard<std::mutex> lock(token_->state().mutex);
    token_->state().waiting.erase(multi_);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::shared_ptr<Cancel> token_;
  CURLM* multi_;
};

}  // namespace

// The first match wins when a name repeats. The pointer refers into this response's headers and
// must not outlive them.
const std::string* Response::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return &value;
  return nullptr;
}

std::string http_error_text(const Response& response) {
  return "HTTP Error " + std::to_string(response.status) + ": " + response.reason;
}

Response post(const Request& request) {
  check_url(request.url);
  const detail::CurlLibrary& lib = detail::curl();
  std::unique_ptr<CURL, EasyDeleter> easy(lib.easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(lib.multi_init());
  if (!easy || !multi) throw TransferError("MemoryError", "out of memory");
  auto headers = header_list(request.headers);

  detail::TransferState t;
  t.max_body = request.max_body_bytes;
  // The floor of 1 ms keeps a zero or negative setting from reaching libcurl as 0, which would
  // select its default connect time-out: 0.001 * 1000 + 0.5 truncates to 1.
  double timeout = std::max(request.network_timeout_seconds, 0.001);
  auto timeout_span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string proxy = proxy_for(request.url);
  std::optional<std::string> ca_file = files::getenv("SSL_CERT_FILE");
  std::optional<std::string> ca_dir = files::getenv("SSL_CERT_DIR");

  CURL* e = easy.get();
  lib.easy_setopt(e, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  lib.easy_setopt(e, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so the request must stay unchanged until the transfer ends.
  // The explicit size below lets NUL bytes through.
  lib.easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  lib.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  lib.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // A 3xx reply goes back to the caller like one with another status.
  lib.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000.0 + 0.5));
  // The proxy decision is urllib's, made above; libcurl must not apply its own.
  lib.easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  lib.easy_setopt(e, CURLOPT_NOPROXY, "");
  // OpenSSL's own reading of SSL_CERT_FILE, as Python's default context has it: a file
  // that is not there adds nothing (rather than failing the handshake).
  if (ca_file && !ca_file->empty())
    lib.easy_setopt(e, CURLOPT_CAINFO, files::is_file(*ca_file) ? ca_file->c_str() : nullptr);
  if (ca_dir && !ca_dir->empty()) lib.easy_setopt(e, CURLOPT_CAPATH, ca_dir->c_str());
  lib.easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(e, CURLOPT_HEADERDATA, &t);
  lib.easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(e, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  lib.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);

  std::shared_ptr<Cancel> token = request.cancel ? request.cancel : current_cancel();
  lib.multi_add_handle(multi.get(), e);
  // Declared after `multi` and before `waiting`, so on the way out the token forgets the multi
  // handle first, then the easy handle is detached, and only then are both freed.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { detail::curl().multi_remove_handle(m, e); }
  } detach{multi.get(), e};
  Waiting waiting(token, multi.get());

  // The calling thread's cancellation scope ends the transfer too (an abandoned seat call),
  // and on the thread that takes the host's signals the wait wakes to run their handlers:
  // Ctrl-C during a request reaches the host at once, the transfer dropped on the way out.
  const std::shared_ptr<process::Cancellation>& scope = process::current_cancellation();
  curl_waitfd scope_wait{scope->fd(), CURL_WAIT_POLLIN, 0};
  // Without a descriptor the scope cannot wake the poll; its cancellation is then noticed when the
  // wait ends, after about longest_nap_ms at the latest.
  const unsigned scope_waits = scope->fd() >= 0 ? 1 : 0;
  const bool watching = host().takes_signals();
  const long long longest_nap_ms = watching ? process::SIGNAL_LOOK_INTERVAL.count() : 1000;
  auto cancelled = [&] { return (token && token->cancelled()) || scope->cancelled(); };

  t.last_progress = Clock::now();
  Clock::time_point last_look = t.last_progress;
  bool idle_timeout = false;
  int running = 1;
  while (true) {
    CURLMcode driven = lib.multi_perform(multi.get(), &running);
    if (driven != CURLM_OK) throw TransferError("OSError", lib.multi_strerror(driven));
    // Comes before the cancellation test: a transfer that multi_perform has just finished keeps
    // its result.
    if (!running) break;
    if (cancelled()) throw TransferError("Cancelled", detail::CANCELLED_TEXT);
    Clock::duration idle = Clock::now() - t.last_progress;
    if (idle >= timeout_span) {
      idle_timeout = true;
      break;
    }
    // The cast truncates, so 0.4 ms left gives 0 + 1 = 1 ms; a zero wait would make the loop spin
    // until the time-out is reached.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_span - idle).count() + 1;
    lib.multi_poll(multi.get(), scope_waits ? &scope_wait : nullptr, scope_waits,
                    static_cast<int>(std::min<long long>(left, longest_nap_ms)), nullptr);
    if (cancelled()) throw TransferError("Cancelled", detail::CANCELLED_TEXT);
    // Network traffic can end polls far more often than this, so the signal check runs at most
    // once per interval. An exception from it drops the transfer through the destructors above.
    if (watching && Clock::now() - last_look >= process::SIGNAL_LOOK_INTERVAL) {
      last_look = Clock::now();
      host().check_signals();
    }
  }

  CURLcode code = CURLE_OK;
  if (idle_timeout) {
    // Stands for libcurl's own code, so transfer_failure() treats an idle transfer and an expired
    // connect time-out alike.
    code = CURLE_OPERATION_TIMEDOUT;
  } else {
    int left = 0;
    while (CURLMsg* msg = lib.multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
  }
  // Needs `easy` still alive, as the failure's details are read from it. An HTTP error status is
  // no failure here: a 500 is returned as a Response.
  if (code != CURLE_OK) throw detail::transfer_failure(code, e, t, request.url);
  return std::move(t.response);
}

}  // namespace platform::http

// urllib's texts for transport failures: a failure before the request is sent (connect,
// name lookup, TLS, proxy tunnel) is a URLError "<urlopen error ...>"; one while waiting
// for or reading the reply is the socket or http.client error itself.
#include "platform/http/transfer_failure.h"

#include <cerrno>
#include <string>

#include "platform/digest/crypto_library.h"
#include "platform/host/error.h"
#include "platform/http/curl_library.h"
#include "platform/http/url.h"

namespace platform::http::detail {

namespace {

std::string url_error(const std::string& reason) { return "<urlopen error " + reason + ">"; }

// `what` must be one of libcurl's long-valued items, because easy_getinfo writes through an
// untyped pointer; v stays 0 when nothing is written.
long info_long(CURL* easy, CURLINFO what) {
  long v = 0;
  curl().easy_getinfo(easy, what, &v);
  return v;
}

// Tells whether the connection was ready to carry the request, which decides between a URLError
// and a bare error. Both times are in microseconds and stay 0 until their step is done: connect
// 12000 with tls 0 gives false for https, whose handshake is unfinished, but true for http.
bool connected(CURL* easy, const std::string& url) {
  curl_off_t connect = 0;
  curl_off_t tls = 0;
  curl().easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
  curl().easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &tls);
  if (connect == 0) return false;
  return split_url(url).scheme != "https" || tls != 0;
}

// A Content-Length of 100 with 40 bytes received gives "IncompleteRead(40 bytes read, 60 more
// expected)". The missing count never goes below 0, and without the header it is left out.
std::string content_length_note(const TransferState& t) {
  const std::string* length = t.response.header("content-length");
  size_t read = t.response.body.size();
  if (!length) return "IncompleteRead(" + std::to_string(read) + " bytes read)";
  long long expected = std::atoll(length->c_str());
  long long more = expected > static_cast<long long>(read) ? expected - static_cast<long long>(read) : 0;
  return "IncompleteRead(" + std::to_string(read) + " bytes read, " + std::to_string(more) + " more expected)";
}

TransferError verification_failure(CURL* easy) {
  long result = info_long(easy, CURLINFO_SSL_VERIFYRESULT);
  // An OK verify result at this point means that no fault was recorded for the certificate chain,
  // so the host name is taken as the cause.
  std::string why = result != X509_V_OK ? digest::crypto().X509_verify_cert_error_string(result) : "Hostname mismatch";
  return TransferError("URLError", url_error("[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: " + why));
}

}  // namespace

TransferError transfer_failure(CURLcode code, CURL* easy, const TransferState& t, const std::string& url) {
  long os_errno = info_long(easy, CURLINFO_OS_ERRNO);
  long tunnel = info_long(easy, CURLINFO_HTTP_CONNECTCODE);
  // Comes before the switch so that a refused CONNECT is reported with the proxy's status instead
  // of libcurl's general code. The reason is added only when the first status line had the same
  // code: a proxy that sent 407 and then 403 yields just "403".
  if (tunnel >= 300) {
    std::string reason = t.first_status == tunnel ? t.first_reason : std::string();
    return TransferError("URLError", url_error("Tunnel connection failed: " + std::to_string(tunnel) +
                                               (reason.empty() ? "" : " " + reason)));
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferError("URLError", url_error("[Errno -2] Name or service not known"));
    case CURLE_COULDNT_CONNECT:
      return TransferError("URLError", url_error(os_error_message(os_errno ? static_cast<int>(os_errno) : ECONNREFUSED)));
    case CURLE_OPERATION_TIMEDOUT:
      // Reached from libcurl's connect time-out and from the idle time-out in post(); only an
      // established connection gives the bare TimeoutError.
      if (!connected(easy, url)) return TransferError("URLError", url_error("timed out"));
      return TransferError("TimeoutError", "timed out");
    case CURLE_PEER_FAILED_VERIFICATION:
      return verification_failure(easy);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
      // A handshake failure may really be a rejected certificate; a recorded verify result gives
      // the more exact text.
      if (info_long(easy, CURLINFO_SSL_VERIFYRESULT) != X509_V_OK) return verification_failure(easy);
      return TransferError("URLError", url_error(std::string("[SSL] ") + curl().easy_strerror(code)));
    case CURLE_GOT_NOTHING:
      return TransferError("RemoteDisconnected", "Remote end closed connection without response");
    case CURLE_PARTIAL_FILE:
      return TransferError("IncompleteRead", content_length_note(t));
    case CURLE_WRITE_ERROR:
      // Only the size limit in on_body() is named here; another write error falls through to the
      // generic text below.
      if (t.too_large)
        return TransferError("OSError", "reply body larger than " + std::to_string(t.max_body) + " bytes");
      break;
    case CURLE_SEND_ERROR:
      return TransferError("URLError", url_error(os_error_message(os_errno ? static_cast<int>(os_errno) : EPIPE)));
    case CURLE_RECV_ERROR:
      // An errno of 0 tells nothing about the cause and is reported as a reset too.
      if (os_errno == ECONNRESET || os_errno == 0)
        return TransferError("ConnectionResetError", os_error_message(ECONNRESET));
      return TransferError("OSError", os_error_message(static_cast<int>(os_errno)));
    case CURLE_URL_MALFORMAT:
      return TransferError("URLError", url_error("no host given"));
    default:
      break;
  }
  // libcurl's generic text for its code: it names no host, path or query.
  if (!connected(easy, url)) return TransferError("URLError", url_error(curl().easy_strerror(code)));
  return TransferError("OSError", curl().easy_strerror(code));
}

}  // namespace platform::http::detail

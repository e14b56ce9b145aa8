/*
 * Checks which requests an HTTP post refuses, with what error, and which proxy a URL gets from the
 * environment. A refusal is reduced to its kind and message, which the tests compare, so no server
 * has to answer. The messages matter because a URL or header may carry a key that must not show up
 * in them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/http/http.h"
#include "support/temp_dir.h"

namespace {

namespace http = platform::http;

std::pair<std::string, std::string> refusal(const http::Request& r) {
  try {
    http::post(r);
  } catch (const http::TransferError& e) {
    return {e.kind(), e.what()};
  }
  // The empty kind marks a post that returned without a TransferError, so it can't pass for a
  // refusal.
  return {"", "no error"};
}

http::Request request(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = "{}";
  return r;
}

TEST(HttpPost, RefusesUrlsAsUrllibDoesWithoutShowingThem) {
  EXPECT_EQ(refusal(request("")), std::make_pair(std::string("ValueError"), std::string("unknown url type: ''")));
  // With no scheme to quote, the message describes the problem and leaves out the URL, whose query
  // holds a key.
  EXPECT_EQ(refusal(request("?key=secret")).second, "unknown url type: the URL names no scheme");
  EXPECT_EQ(refusal(request("ftp://host/x?key=secret")).second, "<urlopen error unknown url type: ftp>");
  EXPECT_EQ(refusal(request("http:///path")).second, "<urlopen error no host given>");
}

TEST(HttpPost, RefusesHeaderInjectionWithoutTheValue) {
  http::Request r = request("http://127.0.0.1:9/");
  // CR LF would end this header line and begin a second header. The expected message repeats
  // neither the name nor the value.
  r.headers = {{"x-api-key", "secret\r\nX-Evil: 1"}};
  EXPECT_EQ(refusal(r), std::make_pair(std::string("ValueError"), std::string("Invalid header value")));
  r.headers = {{"Bad: name", "v"}};
  EXPECT_EQ(refusal(r).second, "Invalid header name");
}

TEST(HttpPost, CancelledTokenStopsBeforeConnecting) {
  http::Request r = request("http://127.0.0.1:9/");
  r.cancel = std::make_shared<http::Cancel>();
  r.cancel->cancel();
  EXPECT_EQ(refusal(r).first, "Cancelled");
  // The thread's scope serves a request without a token of its own.
  http::Request scoped = request("http://127.0.0.1:9/");
  auto token = std::make_shared<http::Cancel>();
  token->cancel();
  http::CancelScope scope(token);
  EXPECT_EQ(refusal(scoped).first, "Cancelled");
}

TEST(ProxyFor, LowerCaseWinsAndNoProxyBypasses) {
  using testing_support::ScopedEnv;
  // The variables are fixed for this test, so proxy settings of the machine can't sway the result.
  ScopedEnv lower("https_proxy", "http://lower:1"), upper("HTTPS_PROXY", "http://upper:2");
  ScopedEnv no("no_proxy", ".internal"), no_upper("NO_PROXY", std::nullopt);
  ScopedEnv plain("http_proxy", std::nullopt), plain_upper("HTTP_PROXY", std::nullopt);
  // REQUEST_METHOD is set in CGI processes, where HTTP_PROXY may come from a request header, so it
  // is kept out of this test.
  ScopedEnv cgi("REQUEST_METHOD", std::nullopt);
  EXPECT_EQ(http::proxy_for("https://api.vendor.com/v1"), "http://lower:1");
  // The suffix ".internal" matches the host even though the URL adds port 8443.
  EXPECT_EQ(http::proxy_for("https://svc.internal:8443/v1"), "");
  // https_proxy does not serve an http URL, and http_proxy has no value here, so the answer is
  // empty.
  EXPECT_EQ(http::proxy_for("http://api.vendor.com/v1"), "");
  EXPECT_EQ(http::proxy_for("no-scheme"), "");
}

}  // namespace

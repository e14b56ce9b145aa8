// The two ways an adapter's request goes out: the plain HTTPS form (urllib's errors) and
// the client forms (the vendor libraries' error kinds and messages). Both send a JSON
// body and parse the JSON reply; every failure is thrown as a VendorFailure.
#pragma once

#include <memory>
#include <string>

#include "deliberation/calls/api_error.h"
#include "platform/http/http.h"
#include "platform/value/value.h"

namespace deliberation::calls {

// The plain HTTPS form's network time-out.
inline constexpr double PLAIN_TIMEOUT_SECONDS = 45.0;

// Which vendor library's error shape a client form reports.
enum class ClientFamily {
  Sdk,    // Anthropic and OpenAI: BadRequestError, RateLimitError, ... "Error code: 429 - {...}"
  Genai,  // Google Gen AI: ClientError / ServerError "429 RESOURCE_EXHAUSTED. {...}"
};

struct Post {
  std::string url;
  platform::http::Headers headers;
  std::string body;
  double timeout_seconds = PLAIN_TIMEOUT_SECONDS;
  std::shared_ptr<platform::http::Cancel> cancel;
};

// The JSON body with the standard separators and non-ASCII written as \u escapes.
std::string json_body(const platform::Value& body);

// urlopen + json.loads: a non-2xx status is "HTTPError" "HTTP Error 429: Too Many Requests".
platform::Value plain_json_post(const Post& post);
// A client form's request: statuses of 400 and more become the family's error kinds.
platform::Value client_json_post(const Post& post, ClientFamily family);

// Python subscripts on a parsed reply, failing with Python's own error kinds and texts
// (KeyError "'choices'", IndexError "list index out of range", TypeError ...).
const platform::Value& subscript(const platform::Value& v, const std::string& key);
const platform::Value& subscript(const platform::Value& v, size_t index);

}  // namespace deliberation::calls

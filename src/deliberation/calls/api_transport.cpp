/*
 * Sends an adapter's JSON request and gives back the parsed reply, or throws a VendorFailure with
 * the kind and text that the matching Python client would report. Both post functions go through
 * send, then handle transfer errors, then the status, then the JSON, and differ in how they name
 * each failure. The adapters then walk the parsed reply with subscript, which reports a wrong
 * shape in the same way. Platform errors marked fatal are not converted and pass through. No state
 * is kept between calls.
 */
#include "deliberation/calls/api_transport.h"

#include "platform/host/error.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace http = platform::http;
namespace json = platform::json;
namespace text = platform::text;
using platform::Value;

namespace {

// The status stays empty for failures that had no HTTP response or that concern the reply's
// content.
[[noreturn]] void fail(std::string kind, std::string message, std::optional<long long> status = std::nullopt) {
  throw VendorFailure(VendorError{std::move(kind), status, std::move(message)});
}

// Only transfer problems throw here; a response with an error status is returned, so callers must
// check the status before parsing.
http::Response send(const Post& post) {
  http::Request request;
  request.url = post.url;
  request.headers = post.headers;
  request.body = post.body;
  request.network_timeout_seconds = post.timeout_seconds;
  request.cancel = post.cancel;
  return http::post(request);
}

// json.loads of the reply bytes; the decode error keeps Python's text.
Value parse_json(const std::string& body) {
  try {
    return json::loads_bytes(body);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    fail(e.kind() == platform::ErrorKind::UnicodeDecodeError ? "UnicodeDecodeError" : "JSONDecodeError", e.what());
  }
}

// The reply body as the vendor libraries show it in their error texts: the parsed JSON's
// Python repr, else the raw text.
std::string body_for_message(const std::string& body) {
  // The repr form turns {"error": "x"} into {'error': 'x'}. A body that is not JSON, such as a
  // proxy's HTML page, is shown as text with invalid bytes replaced.
  try {
    return text::repr_of(json::loads_bytes(body));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    return text::decode_utf8_replace(body);
  }
}

// openai_adapter chooses its retry and fallback by these names, so changing one changes that
// control flow. Examples: 503 gives InternalServerError, 418 gives APIStatusError.
const char* sdk_kind(long status) {
  switch (status) {
    case 400: return "BadRequestError";
    case 401: return "AuthenticationError";
    case 403: return "PermissionDeniedError";
    case 404: return "NotFoundError";
    case 409: return "ConflictError";
    case 422: return "UnprocessableEntityError";
    case 429: return "RateLimitError";
    default: return status >= 500 ? "InternalServerError" : "APIStatusError";
  }
}

[[noreturn]] void sdk_status_failure(const http::Response& r) {
  std::string message = "Error code: " + std::to_string(r.status);
  // With an empty body the text stops after the number, as in "Error code: 502".
  if (!r.body.empty()) message += " - " + body_for_message(r.body);
  fail(sdk_kind(r.status), message, r.status);
}

// google.genai's APIError text: "<code> <status>. <details>".
[[noreturn]] void genai_status_failure(const http::Response& r) {
  // The HTTP reason phrase is the default; a textual error.status in the JSON body replaces it, so
  // "Too Many Requests" becomes "RESOURCE_EXHAUSTED".
  std::string status = r.reason;
  std::string details;
  try {
    Value parsed = json::loads_bytes(r.body);
    const Value& error = parsed.get("error");
    if (error.get("status").is_str()) status = error.get("status").as_str();
    details = text::repr_of(parsed);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    details = text::decode_utf8_replace(r.body);
  }
  // The last case covers statuses outside 2xx but below 400, such as 304.
  const char* kind = r.status >= 500 ? "ServerError" : r.status >= 400 ? "ClientError" : "APIError";
  fail(kind, std::to_string(r.status) + " " + status + ". " + details, r.status);
}

// A cancelled request is reported as a time-out too. The text comparison catches urllib's wrapped
// time-out, whose kind does not tell it apart.
bool is_timeout(const http::TransferError& e) {
  return e.kind() == "TimeoutError" || e.kind() == "Cancelled" || std::string_view(e.what()) == "<urlopen error timed out>";
}

}  // namespace

std::string json_body(const Value& body) { return json::dumps(body); }

Value plain_json_post(const Post& post) {
  http::Response r;
  try {
    r = send(post);
  } catch (const http::TransferError& e) {
    // The plain form keeps the transfer error's own kind and text; client_json_post renames them
    // for its family.
    fail(e.kind(), e.what());
  }
  if (r.status < 200 || r.status >= 300) fail("HTTPError", http::http_error_text(r), r.status);
  return parse_json(r.body);
}

Value client_json_post(const Post& post, ClientFamily family) {
  http::Response r;
  try {
    r = send(post);
  } catch (const http::TransferError& e) {
    if (family == ClientFamily::Genai) {
      if (is_timeout(e)) fail("ReadTimeout", "timed out");
      fail("ConnectError", e.what());
    }
    if (is_timeout(e)) fail("APITimeoutError", "Request timed out.");
    fail("APIConnectionError", std::string("Connection error: ") + e.what());
  }
  if (r.status < 200 || r.status >= 300) {
    if (family == ClientFamily::Genai) genai_status_failure(r);
    sdk_status_failure(r);
  }
  // The families differ on a 2xx reply that is not JSON: Genai reports the decode error without a
  // status, Sdk an APIResponseValidationError that carries the status.
  if (family == ClientFamily::Genai) return parse_json(r.body);
  try {
    return json::loads_bytes(r.body);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    fail("APIResponseValidationError", "Data returned by API invalid for expected schema.", r.status);
  }
}

// The returned reference points into `v`, so the parsed reply must outlive it; callers copy the
// final value out before the reply goes away.
const Value& subscript(const Value& v, const std::string& key) {
  if (v.is_map()) {
    if (const Value* found = v.as_map().find(key)) return *found;
    fail("KeyError", text::repr_str(key));
  }
  if (v.is_sequence()) fail("TypeError", std::string(v.type_name()) + " indices must be integers or slices, not str");
  if (v.is_str()) fail("TypeError", "string indices must be integers, not 'str'");
  fail("TypeError", std::string("'") + v.type_name() + "' object is not subscriptable");
}

// An empty "choices" list fails here at index 0 with "list index out of range".
const Value& subscript(const Value& v, size_t index) {
  if (v.is_sequence()) {
    if (index < v.as_array().size()) return v.as_array()[index];
    fail("IndexError", std::string(v.type_name()) + " index out of range");
  }
  // A JSON object's keys are texts, so an integer key is never among them.
  if (v.is_map()) fail("KeyError", std::to_string(index));
  fail("TypeError", std::string("'") + v.type_name() + "' object is not subscriptable");
}

}  // namespace deliberation::calls

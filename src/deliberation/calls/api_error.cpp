/*
 * Turns a VendorError into a sentinel in one of two styles. bounded_api_error reports a category
 * from fixed tables and leaves the message out, while mapped_api_error quotes the message or, for
 * the seat "deepseek", only the error kind. Because of that quoting, mask_secrets has to run on
 * the message before mapped_api_error sees it.
 */
#include "deliberation/calls/api_error.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "deliberation/core/sentinel.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> KIND_CATEGORIES = {{
    {"APITimeoutError", "timeout"},
    {"APIConnectionError", "connection_failed"},
    {"AuthenticationError", "authentication_failed"},
    {"PermissionDeniedError", "permission_denied"},
    {"NotFoundError", "model_unavailable"},
    {"RateLimitError", "rate_limited"},
    {"BadRequestError", "invalid_request"},
    {"UnprocessableEntityError", "invalid_request"},
    {"InternalServerError", "provider_error"},
    {"APIResponseValidationError", "schema_error"},
    {"APIStatusError", "request_failed"},
    {"APIError", "request_failed"},
    {"TypeError", "client_configuration"},
    {"ValueError", "client_configuration"},
}};

constexpr std::array<std::pair<long long, std::string_view>, 4> STATUS_CATEGORIES = {{
    {401, "authentication_failed"}, {403, "permission_denied"}, {404, "model_unavailable"}, {429, "rate_limited"},
}};

// Markers must be lower case, since they are searched for in a lower-cased message.
constexpr std::array<std::string_view, 10> QUOTA_MARKERS = {
    "credit balance is too low", "insufficient credits", "insufficient_quota", "quota exceeded",
    "quota_exceeded", "monthly spending limit", "out of credits", "specified api usage limits",
    "usage limit", "regain access",
};

constexpr std::array<std::string_view, 5> CREDIT_MARKERS = {
    "exhausted", "monthly spending limit", "credits", "usage limit", "regain access"};
constexpr std::array<std::string_view, 2> SCHEMA_MARKERS = {"missing field", "deserialize"};
constexpr size_t MARKED_MESSAGE_CHARS = 200;

}  // namespace

std::string bounded_api_error(const VendorError& error) {
  std::string_view kind = "request_failed";
  bool listed = false;
  for (const auto& [name, category] : KIND_CATEGORIES)
    if (name == error.kind) {
      kind = category;
      listed = true;
    }
  std::optional<long long> status;
  // A status outside 100 to 599 is dropped, so it neither affects the category nor appears in the
  // text.
  if (error.status && *error.status >= 100 && *error.status <= 599) status = error.status;
  // The class name takes precedence, and the status refines only the general category.
  // APIStatusError with 429 becomes "rate_limited" with the detail " (HTTP 429) [APIStatusError]",
  // while BadRequestError with 429 stays "invalid_request".
  if (status && kind == "request_failed")
    for (const auto& [code, category] : STATUS_CATEGORIES)
      if (code == *status) kind = category;
  // This runs last so that quota wording overrides both tables, even a "rate_limited" result.
  if (error.message && text::contains_any(text::lower(*error.message), QUOTA_MARKERS)) kind = "quota_exhausted";
  std::string detail;
  if (status) detail += " (HTTP " + std::to_string(*status) + ")";
  // Only a class name found in the table is shown; an unlisted one is left out of the text.
  if (listed) detail += " [" + error.kind + "]";
  return core::sentinel("bounded API " + std::string(kind) + detail + "; no retry attempted");
}

std::string mapped_api_error(const VendorError& error, const std::string& seat_id, const std::string& name) {
  std::string msg = error.message.value_or("");
  std::string msg_lower = text::lower(msg);
  // msg_lower was taken before this replacement, so the markers are still matched against the real
  // message while the output carries only the error kind.
  if (seat_id == "deepseek") msg = error.kind;
  // Credit markers are tested first, so a message with both "credits" and "missing field" is
  // reported as credit-exhausted.
  if (text::contains_any(msg_lower, CREDIT_MARKERS))
    return core::sentinel(name + " credit-exhausted: " + text::prefix(msg, MARKED_MESSAGE_CHARS));
  if (text::contains_any(msg_lower, SCHEMA_MARKERS))
    return core::sentinel(name + " schema-drift: " + text::prefix(msg, MARKED_MESSAGE_CHARS));
  return core::sentinel(name + " error: " + msg);
}

std::string mask_secrets(std::string s, std::vector<std::string> secrets) {
  // Longer secrets go first because one may contain another: with "abc" and "abcdef", masking
  // "abc" first would leave "***def" in the text.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // Empty entries are skipped, since a seat without a key or api_url contributes an empty text to
  // the list.
  for (const std::string& secret : secrets)
    if (!secret.empty() && s.find(secret) != std::string::npos) s = text::replace(s, secret, "***");
  return s;
}

}  // namespace deliberation::calls

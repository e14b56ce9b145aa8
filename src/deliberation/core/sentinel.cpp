/*
 * Turns failure messages into bracketed replies and recognises such replies again. sentinel checks
 * its own candidate with is_error_sentinel, so the writing and reading sides share one rule.
 */
#include "deliberation/core/sentinel.h"

#include "platform/text/text.h"

namespace deliberation::core {

namespace text = platform::text;

std::string message_text(const platform::Value& v) {
  if (!v.truthy()) return {};
  if (v.is_str()) return v.as_str();
  return text::str_of(v);
}

namespace {

bool has_hint(std::string_view stripped) {
  const std::string low = text::lower(stripped);
  for (std::string_view hint : SENTINEL_HINTS)
    if (low.find(hint) != std::string::npos) return true;
  return false;
}

}  // namespace

bool is_error_sentinel(std::string_view response) {
  std::string_view s = text::strip_view(response);
  // A blank reply counts as a failure too, and so does a value that tests false, since
  // message_text makes it empty.
  if (s.empty()) return true;
  // Cheap byte bound first: 600 code points never take more than 2400 bytes.
  if (s.size() > SENTINEL_MAX_CHARS * 4 || text::length(s) > SENTINEL_MAX_CHARS) return false;
  if (s.front() != '[' || s.back() != ']') return false;
  return has_hint(s);
}

bool is_error_sentinel(const platform::Value& response) {
  if (response.is_str()) return is_error_sentinel(std::string_view(response.as_str()));
  return is_error_sentinel(std::string_view(message_text(response)));
}

std::string sentinel(std::string_view message) {
  std::string body = text::replace(text::strip_view(message), "\n", " ");
  // The cut leaves at most 520 + 1 code points and the longer wrapper adds 9, so the result is 530
  // at most, within the limit of 600.
  if (body.size() > SENTINEL_MESSAGE_CUT && text::length(body) > SENTINEL_MESSAGE_CUT) {
    body = text::prefix(body, SENTINEL_MESSAGE_CUT);
    body += "\u2026";
  }
  std::string candidate = "[" + body + "]";
  // "request timed out" holds a hint and becomes "[request timed out]"; "bad key" holds none and
  // becomes "[error: bad key]".
  if (is_error_sentinel(std::string_view(candidate))) return candidate;
  return "[error: " + body + "]";
}

std::string sentinel(const platform::Value& message) {
  if (message.is_str()) return sentinel(std::string_view(message.as_str()));
  return sentinel(std::string_view(message_text(message)));
}

}  // namespace deliberation::core

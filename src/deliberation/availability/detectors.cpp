/*
 * Decides from a reply's text what sort of failure it reports. Two narrow tests match fixed
 * patterns; two broad ones look for marker words in a lowercased reply that stands in square
 * brackets. Both broad tests first rule out a local timeout, through the replaceable calls, so a
 * marker word inside a timeout text does not count.
 */
#include "deliberation/availability/detectors.h"

#include <string>

#include "deliberation/availability/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace deliberation::availability {

namespace text = platform::text;
namespace regex = platform::regex;
using platform::Value;

namespace {

// Compiled on first use and left on the heap for good, so the pattern stays usable while other
// statics are destroyed at exit.
const regex::Pattern& local_timeout_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(regex::Pattern::compile(LOCAL_CLI_TIMEOUT_PATTERN));
  return *p;
}

const regex::Pattern& no_usable_response_re() {
  static const regex::PatternPtr& p = *new regex::PatternPtr(regex::Pattern::compile(CLI_NO_USABLE_RESPONSE_PATTERN));
  return *p;
}

// The reply stripped, when it stands wholly in square brackets.
std::optional<std::string_view> bracketed(std::string_view stripped) {
  // Ordinary prose that mentions a quota stops here, so marker words count only in a bracketed
  // reply.
  if (stripped.empty() || stripped.front() != '[' || stripped.back() != ']') return std::nullopt;
  return stripped;
}

}  // namespace

bool is_local_cli_timeout(std::string_view out) {
  return local_timeout_re().fullmatch(text::strip_view(out)).has_value();
}

bool is_local_cli_timeout(const Value& out) {
  return out.is_str() && is_local_cli_timeout(std::string_view(out.as_str()));
}

bool is_cli_no_usable_response(const Value& out) {
  const std::string whole = core::message_text(out);
  std::string_view s = text::strip_view(whole);
  // The pattern may end at an opening parenthesis with the rest of the reply unread, so the
  // closing bracket is tested separately.
  if (!s.ends_with(']')) return false;
  return no_usable_response_re().match(s).has_value();
}

bool is_unavailable_error(const Value& out) {
  if (!out.truthy()) return false;
  if (late::is_local_cli_timeout(out)) return false;
  if (late::is_cli_no_usable_response(out)) return false;
  const std::string whole = core::message_text(out);
  auto s = bracketed(text::strip_view(whole));
  if (!s) return false;
  return text::contains_any(text::lower(*s), UNAVAILABLE_MARKERS);
}

bool is_quota_wall_error(const Value& out) {
  if (!out.truthy()) return false;
  if (late::is_local_cli_timeout(out)) return false;
  const std::string whole = core::message_text(out);
  auto s = bracketed(text::strip_view(whole));
  if (!s) return false;
  const std::string low = text::lower(*s);
  // Exclusions win over markers: "[model_not_found: check billing]" contains "billing" yet is no
  // quota wall.
  if (text::contains_any(low, QUOTA_WALL_EXCLUSIONS)) return false;
  // Input-shape overflows: a sibling seat on the same account with a shorter prompt still answers.
  if (text::contains(low, "context") && text::contains(low, "exceed")) return false;
  // All three words are needed: "[max tokens exceeded, code 429]" stops here although 429 is a
  // marker.
  if (text::contains(low, "max") && text::contains(low, "token") && text::contains(low, "exceed")) return false;
  return text::contains_any(low, QUOTA_WALL_MARKERS);
}

}  // namespace deliberation::availability

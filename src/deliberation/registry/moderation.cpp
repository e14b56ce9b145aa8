/*
 * Searches the lower-cased question and context for the listed terms and returns the flag message
 * at the first hit, or a null Value.
 */
#include "deliberation/registry/moderation.h"

#include <string>

#include "platform/text/text.h"

namespace deliberation::registry {

namespace text = platform::text;
using platform::Value;

namespace {

// Only the haystack is lower-cased, so a term with a capital would never match. Word edges do not
// count: "denuded" hits "nude".
template <size_t N>
bool any_term_in(const std::string& haystack, const std::array<std::string_view, N>& terms) {
  for (std::string_view term : terms)
    if (haystack.find(term) != std::string::npos) return true;
  return false;
}

}  // namespace

Value moderate_content(const Value& question, const Value& context) {
  // One joined text, so a term may straddle the joining space ("how to" + "kill").
  std::string joined = text::lower(text::str_of(question) + " " + text::str_of(context));
  if (any_term_in(joined, MODERATION_EXPLICIT) || any_term_in(joined, MODERATION_VIOLENCE) ||
      any_term_in(joined, MODERATION_ILLEGAL) || any_term_in(joined, MODERATION_TOS))
    return Value(MODERATION_FLAG_MESSAGE);
  return Value();
}

}  // namespace deliberation::registry

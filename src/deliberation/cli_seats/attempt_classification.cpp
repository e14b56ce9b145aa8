/*
 * Sorts a reply by testing for emptiness, then the permanent patterns, the transient ones and last
 * a bracketed error opening; the first hit decides the state and gives the reason.
 */
#include "deliberation/cli_seats/attempt_classification.h"

#include "deliberation/cli_seats/patterns.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;

namespace {

template <size_t N>
const re::Pattern* first_found(const re::LazyTable<N>& table, std::string_view response) {
  // Table order matters: when several patterns match, the earliest one becomes the reason.
  for (const re::LazyPattern& p : table)
    if (p->contains(response)) return &p.get();
  return nullptr;
}

// Each pattern is compiled on its first use.
constinit const auto kPermanent = re::lazy_table(PERMANENT_PATTERNS, ATTEMPT_PATTERN_FLAGS);
constinit const auto kTransient = re::lazy_table(TRANSIENT_PATTERNS, ATTEMPT_PATTERN_FLAGS);

std::string reason_of(const re::Pattern& p) { return text::prefix(p.pattern(), REASON_PATTERN_CHARS); }

}  // namespace

AttemptClassification classify_call_result(std::string_view response) {
  if (response.empty()) return {"transient", "empty_response"};
  if (const re::Pattern* p = first_found(kPermanent, response)) return {"permanent", reason_of(*p)};
  if (const re::Pattern* p = first_found(kTransient, response)) return {"transient", reason_of(*p)};
  // front() relies on the empty reply having returned above. An "error" that starts at character
  // 70 is outside the window, so such a reply is "ok".
  if (response.front() == '[' &&
      text::contains(text::lower(text::prefix(response, GENERIC_ERROR_WINDOW_CHARS)), "error"))
    return {"transient", "generic_error_marker"};
  return {"ok", ""};
}

}  // namespace deliberation::cli_seats

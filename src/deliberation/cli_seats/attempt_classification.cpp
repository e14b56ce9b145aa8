#include "deliberation/cli_seats/attempt_classification.h"

#include "deliberation/cli_seats/patterns.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;

namespace {

template <size_t N>
std::array<re::PatternPtr, N> compile_table(const std::array<std::string_view, N>& sources) {
  std::array<re::PatternPtr, N> table;
  for (size_t i = 0; i < N; ++i) table[i] = re::Pattern::compile(sources[i], ATTEMPT_PATTERN_FLAGS);
  return table;
}

template <size_t N>
const re::Pattern* first_found(const std::array<re::PatternPtr, N>& table, std::string_view response) {
  for (const re::PatternPtr& p : table)
    if (p->contains(response)) return p.get();
  return nullptr;
}

std::string reason_of(const re::Pattern& p) { return text::prefix(p.pattern(), REASON_PATTERN_CHARS); }

}  // namespace

const std::array<re::PatternPtr, PERMANENT_PATTERNS.size()>& permanent_patterns() {
  static const auto& table = *new auto(compile_table(PERMANENT_PATTERNS));
  return table;
}

const std::array<re::PatternPtr, TRANSIENT_PATTERNS.size()>& transient_patterns() {
  static const auto& table = *new auto(compile_table(TRANSIENT_PATTERNS));
  return table;
}

AttemptClassification classify_call_result(std::string_view response) {
  if (response.empty()) return {"transient", "empty_response"};
  if (const re::Pattern* p = first_found(permanent_patterns(), response)) return {"permanent", reason_of(*p)};
  if (const re::Pattern* p = first_found(transient_patterns(), response)) return {"transient", reason_of(*p)};
  if (response.front() == '[' &&
      text::contains(text::lower(text::prefix(response, GENERIC_ERROR_WINDOW_CHARS)), "error"))
    return {"transient", "generic_error_marker"};
  return {"ok", ""};
}

}  // namespace deliberation::cli_seats

/*
 * Reads a panel and its votes for three small facts: whether grok is a member, how often one vote
 * occurs, and a text list of the votes.
 */
#include "deliberation/policy/tallies.h"

#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Value;
namespace text = platform::text;

bool grok_in_panel(const Value& enabled_models) {
  for (const Value& id : text::py_iter(enabled_models)) {
    if (!id.is_str()) platform::throw_no_attribute(id, "lower");
    // Compared in lower case, so "Grok" counts as well.
    if (text::lower(id.as_str()) == "grok") return true;
  }
  return false;
}

size_t count_votes(const Value& verdicts, std::string_view vote) {
  size_t n = 0;
  const Value wanted{std::string(vote)};
  for (const Value& v : text::py_iter(verdicts))
    if (v == wanted) ++n;
  return n;
}

std::string split_lines(const Value& final_verdicts) {
  if (!final_verdicts.is_map()) platform::throw_no_attribute(final_verdicts, "items");
  std::string out;
  bool first = true;
  for (const auto& [model_id, vote] : final_verdicts.as_map()) {
    // The break goes before later lines, so two votes give "- a: agree", a break and "- b:
    // disagree", with none at the end.
    if (!first) out += '\n';
    first = false;
    out += "- " + model_id + ": " + text::str_of(vote);
  }
  return out;
}

}  // namespace deliberation::policy

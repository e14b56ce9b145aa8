/*
 * Condenses a transcript map into one flat row without changing it. build_sync_row copies the
 * plain fields, with an empty default where a key is missing, and leaves the seats, the round
 * count and the ledger items to three helpers. Missing sections give empty results.
 */
#include "deliberation/finalize/summary_row.h"

#include <algorithm>
#include <set>

#include "platform/files/files.h"

namespace deliberation::finalize {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// An empty value reads as an empty map; a non-empty one must be a map (its keys are read).
const Map* map_or_empty(const Value& v, const char* method) {
  // Allocated once and never destroyed, so the returned pointer stays valid until the process
  // ends.
  static const Map& empty = *new Map;
  if (!v.truthy()) return &empty;
  if (!v.is_map()) platform::throw_no_attribute(v, method);
  return &v.as_map();
}

Value sorted_seats(const Map& transcript) {
  // UTF-8 byte order is code point order.
  std::set<std::string> seats;
  // Collecting into a set both orders the seats and drops repeats: rounds answered by {b, a} and
  // {b} give [a, b].
  const Value& rounds = transcript.get("rounds");
  if (rounds.is_list()) {
    for (const Value& round : rounds.as_array()) {
      if (!round.is_map()) platform::throw_no_attribute(round, "get");
      for (const auto& entry : *map_or_empty(round.as_map().get("responses"), "keys")) seats.insert(entry.first);
    }
  }
  // The timing keys count only when no round yielded a seat; they are never merged with seats
  // found in the rounds.
  if (seats.empty())
    for (const auto& entry : *map_or_empty(transcript.get("timing"), "keys")) seats.insert(entry.first);
  Array out;
  for (const std::string& s : seats) out.emplace_back(s);
  return Value::list(std::move(out));
}

long long round_count(const Map& transcript) {
  const Value& rounds = transcript.get("rounds");
  return rounds.is_list() ? static_cast<long long>(rounds.as_array().size()) : 0;
}

Value ledger_items(const Map& transcript) {
  const Value& governance = transcript.get("governance");
  // A governance value that is not a map is treated like a missing one, whereas a stored items
  // value is passed on without a check of its type.
  if (!governance.is_map() || governance.as_map().empty()) return Value::list();
  return governance.as_map().get_or("items", Value::list());
}

}  // namespace

Value build_sync_row(const Value& transcript, const Value& target, const std::string& target_text) {
  if (!transcript.is_map()) platform::throw_no_attribute(transcript, "get");
  const Map& t = transcript.as_map();
  // The id comes from the text form of the target, while transcript_saved keeps the value the
  // caller passed.
  return Value(Map{{"id", Value(platform::files::stem(target_text))},
                   {"question", t.get_or("question", Value(""))},
                   {"context", t.get_or("context", Value(""))},
                   {"scope", t.get_or("scope", Value(""))},
                   {"models_participated", sorted_seats(t)},
                   {"rounds", Value(round_count(t))},
                   {"status", t.get_or("status", Value(""))},
                   {"final_verdict", t.get_or("final_verdict", Value(""))},
                   {"transcript_saved", target},
                   {"ledger_items_created", ledger_items(t)}});
}

}  // namespace deliberation::finalize

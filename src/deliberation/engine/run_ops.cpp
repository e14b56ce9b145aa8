/*
 * Lends the run's transcript to module operations and gives the stages forgiving access to its
 * parts. The quorum and finalising calls go through one helper that moves the transcript out, lets
 * the operation change it and moves it back. The accessors replace or pass over a value of the
 * wrong kind instead of failing. Nothing here takes transcript_lock, so a caller working beside
 * the seat workers must hold it.
 */
#include "deliberation/engine/run_ops.h"

#include <cmath>

#include "deliberation/core/late_bound.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/numbers.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

// The transcript is moved, not copied, into the arguments. Until the call ends run.transcript is
// in a moved-from state, so nothing reached through the operation may read it there.
Value transcript_op(Run& run, const char* name, Array rest, Map kwargs, const char* transcript_keyword) {
  Array args;
  size_t slot = 0;
  if (transcript_keyword) {
    // The map is rebuilt so that the transcript is the first keyword, with the caller's keywords
    // after it in their own order.
    Map first;
    first.reserve(kwargs.size() + 1);
    first.set(transcript_keyword, Value(std::move(run.transcript)));
    for (auto& [k, v] : kwargs) first.set(k, std::move(v));
    kwargs = std::move(first);
    args = std::move(rest);
  } else {
    args.reserve(rest.size() + 1);
    args.emplace_back(std::move(run.transcript));
    for (Value& v : rest) args.push_back(std::move(v));
  }
  // Taken only after args and kwargs have their final contents, because the reference points into
  // one of them.
  Value& held = transcript_keyword ? *kwargs.find(transcript_keyword) : args[slot];
  // The destructor moves the transcript back on a normal return and when the operation throws. It
  // does so only if the slot still holds a map.
  struct TakeBack {
    Run& run;
    Value& held;
    ~TakeBack() {
      if (held.is_map()) run.transcript = std::move(held.as_map());
    }
  } take_back{run, held};
  return core::call_module_operation_updating(name, args, kwargs);
}

void apply_quorum_floor(Run& run) { transcript_op(run, "_apply_quorum_floor", {Value(run.enabled_models)}); }

Value finalize_run(Run& run, bool sync) {
  Map kwargs{{"save_path", run.r.save_path}, {"do_supabase_sync", Value(sync)}};
  // A path the engine chose gets a free name instead of failing on a clash.
  if (run.engine_named_save_path) kwargs.set("engine_named_path", Value(true));
  return transcript_op(run, "_finalize_deliberation_for_tier", {}, std::move(kwargs));
}

void log_premium_spend(Run& run) {
  op("_log_premium_spend_from_timing",
     {Value(run.enabled_models), run.transcript.get("timing"), Value(run.scope), Value(run.launcher)});
}

namespace {

// Numbers print as whole numbers, so 3.0 gives "3"; a string keeps its own text and is not parsed.
std::string count_text(const Value& v) {
  if (std::optional<long long> n = python_int(v); n && !v.is_str()) return std::to_string(*n);
  return text_of(v);
}

// Follows the host's "> 0" comparison: True counts as 1, while null or a string raises a type
// error.
bool above_zero(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_float() > 0;
  platform::throw_type_error(std::string("'>' not supported between instances of '") + v.type_name() + "' and 'int'");
}

void add_note_line(Run& run, const Value& attribution) {
  if (!above_zero(get(attribution, "total_claims"))) return;
  // The ratio becomes a whole percentage: 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and
  // so 38.
  const Value& ratio = get(attribution, "emergent_ratio");
  if (!ratio.is_number() && !ratio.is_bool()) platform::throw_type_error("emergent_ratio is not a number");
  // round() of the host: nearest, an exact half to the even neighbour.
  const auto pct = static_cast<long long>(std::nearbyint(ratio.as_float() * 100));
  const std::string line = count_text(get(attribution, "emergent_count")) + " of " +
                           count_text(get(attribution, "total_claims")) + " final-output claims were emergent (" +
                           std::to_string(pct) +
                           "% \u2014 claims that appeared in zero individual round-1 responses)";
  const Value& old = run.transcript.get("note");
  // An earlier note is kept, with the new line placed under it.
  if (old.truthy()) {
    run.transcript.set("note", Value(std::string(platform::text::strip_view(text_of(old) + "\n" + line))));
  } else {
    run.transcript.set("note", Value(line));
  }
}

}  // namespace

void attribute_claims(Run& run, const Value& final_responses, const char* failure_template) {
  try {
    Value attribution = op("_str200_attribute_claims", {},
                           Map{{"final_responses", final_responses}, {"round1_responses", run.str200_locked_round1}});
    // Stored before the note is built, so a malformed count costs only the note and the
    // attribution stays.
    run.transcript.set("attribution", attribution);
    add_note_line(run, attribution);
  } catch (const platform::Error& e) {
    // Fatal errors must still end the run; the rest are logged, as attribution is an extra.
    if (e.is_fatal()) throw;
    platform::host().warning(failure_template, {Value(error_text(e))});
  }
}

bool review_bound(const Run& run) { return !run.executor_review.is_null(); }

bool tools_barred(const Run& run) { return review_bound(run) || run.r.no_path_access.truthy(); }

Value ids_value(const std::vector<std::string>& ids) {
  Array out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return Value::list(std::move(out));
}

bool lists_id(const Value& collection, const std::string& id) {
  // A string collection gives false rather than a substring match, so "ab" does not count as
  // holding the id "a".
  if (!collection.is_sequence() && !collection.is_set()) return false;
  const Value item(id);
  for (const Value& v : collection.as_array()) {
    if (v == item) return true;
  }
  return false;
}

bool contains_id(const Value& collection, const std::string& id) {
  if (collection.is_map()) return collection.as_map().contains(id);
  return lists_id(collection, id);
}

// A value of another kind is discarded, not converted. The reference points into the parent, so
// writes through it change the parent directly.
Map& child_map(Map& parent, std::string_view key) {
  Value& v = parent[key];
  if (!v.is_map()) v = Value(Map{});
  return v.as_map();
}

long long module_int(const char* name, long long fallback) {
  std::optional<Value> v = platform::host().module_attribute(name);
  if (!v) return fallback;
  return python_int(*v).value_or(fallback);
}

long long elapsed_ms(double started) {
  // Cut off, not rounded: 0.0129 seconds gives 12.
  return static_cast<long long>(std::trunc((platform::clock::monotonic() - started) * 1000));
}

const Map& responses_of(const Map& round) {
  // Never deleted, so the returned reference stays valid even while static objects are being
  // destroyed at exit.
  static const Map& empty = *new Map;
  const Value& r = round.get("responses");
  return r.is_map() ? r.as_map() : empty;
}

const Map& responses_of(const Value& round) {
  static const Map& empty = *new Map;
  return round.is_map() ? responses_of(round.as_map()) : empty;
}

// Fetch the list again after a transcript_op call, which moves the transcript away and assigns it
// back.
Array& transcript_list(Run& run, const char* key) {
  Value& v = run.transcript[key];
  if (!v.is_list()) v = Value::list();
  return v.as_array();
}

}  // namespace deliberation::engine

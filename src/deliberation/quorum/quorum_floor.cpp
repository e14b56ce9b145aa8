/*
 * Decides whether a finished panel had enough usable answers for its verdict to stand, and records
 * the outcome in the transcript. The latest usable replies go through the verdict retry, are
 * narrowed when exclusions are set, and are then counted; a spending cap can still overrule a
 * count that met the floor. A failed floor marks the verdict and fires the alerts. A non-fatal
 * error anywhere on this path leads to mark_floor_unchecked, so a panel that could not be checked
 * is handled as a failed one.
 */
#include "deliberation/quorum/quorum_floor.h"

#include <set>

#include "deliberation/quorum/config_text.h"
#include "deliberation/quorum/error_arg.h"
#include "deliberation/quorum/late_bound.h"
#include "deliberation/quorum/quorum_record.h"
#include "deliberation/quorum/transcript_edit.h"
#include "deliberation/quorum/verdict_retry.h"
#include "platform/host/host.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

namespace text = platform::text;
using platform::ErrorKind;
using platform::Map;
using platform::Value;

namespace {

const Map& responses_of(const Value& round) {
  if (!round.is_map()) platform::throw_no_attribute(round, "get");
  const Value& responses = round.as_map().get("responses");
  // This test must precede config_map, which would quietly read a list or a text as an empty map.
  if (responses.truthy() && !responses.is_map()) platform::throw_no_attribute(responses, "keys");
  return config_map(responses);
}

// Each seat's latest reply that is neither empty nor an error, seats in the order they
// first appear in the rounds; a seat without one is counted nowhere.
Map latest_usable_replies(const Value& rounds) {
  Map latest;
  if (!rounds.truthy()) return latest;
  if (!rounds.is_sequence()) platform::throw_type_error(std::string("'") + rounds.type_name() + "' object is not reversible");
  const Value::Array& all = rounds.as_array();
  std::vector<std::string> seats;
  // The set only filters repeats; its sorted order would lose the order of first appearance, which
  // the vector keeps.
  std::set<std::string> seen;
  for (const Value& round : all)
    for (const auto& [seat, unused] : responses_of(round))
      if (seen.insert(seat).second) seats.push_back(seat);
  for (const std::string& seat : seats) {
    // Walks from the newest round back: a seat that answered in round 1 and returned an error in
    // round 2 is counted with its round 1 reply.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      const Value& reply = responses_of(*it).get(seat);
      if (reply.truthy() && !late::quorum_is_error_response(reply)) {
        latest.set(seat, reply);
        break;
      }
    }
  }
  return latest;
}

Map governed_merge_vendors() {
  platform::Host& h = platform::host();
  const Value mod = h.import_module("scripts.governed_merge");
  if (!h.has_attr(mod, "_MODEL_VENDOR"))
    throw platform::Error(ErrorKind::ImportError,
                          "cannot import name '_MODEL_VENDOR' from 'scripts.governed_merge'");
  Value table = h.get_attr(mod, "_MODEL_VENDOR");
  if (!table.is_map()) platform::throw_type_error("scripts.governed_merge._MODEL_VENDOR must be a dict of seat ids");
  return std::move(table.as_map());
}

// Under exclusions the governed-merge table names the vendors, and only seats it knows count.
void keep_governed_seats(Map& final_responses, const Value& exclusions, const Map& table, const Map& configs) {
  // A seat also needs an entry in the enabled configs. Replies can be moved out because the old
  // map is replaced right after the loop.
  Map kept;
  for (auto& [seat, reply] : final_responses)
    if (!text::py_in(Value(seat), exclusions) && table.contains(seat) && configs.contains(seat)) kept.set(seat, std::move(reply));
  final_responses = std::move(kept);
}

// An entry of another type raises instead of counting as zero.
long long count_of(const Map& record, const char* key) {
  const Value& v = record.get(key);
  if (!v.is_small_int() && !v.is_bool()) platform::throw_type_error(std::string("quorum record ") + key + " must be an integer");
  return v.as_int();
}

// Replaces the vendor count with the number of distinct table labels and judges the floor again.
// Three respondents labelled x, x and y give 2 vendors. The respondent count needs no change,
// since the seats were narrowed before the quorum was computed.
void recount_vendors(Map& record, const Map& table) {
  std::set<std::string> labels;
  const Value& models = record.get("respondent_models");
  if (models.is_sequence())
    for (const Value& m : models.as_array()) labels.insert(text::str_of(table.get(m.is_str() ? m.as_str() : "")));
  Value::Array listed;
  for (const std::string& l : labels) listed.emplace_back(l);
  const auto vendors = static_cast<long long>(labels.size());
  record.set("vendors", Value(vendors));
  record.set("respondent_vendors", Value::list(std::move(listed)));
  record.set("met", Value(floor_met(count_of(record, "respondents"), vendors)));
}

double number_of(const Value& v) {
  if (!v.is_number() && !v.is_bool())
    platform::throw_type_error(std::string("'>=' not supported for '") + v.type_name() + "'");
  return v.as_float();
}

// Today's paid calls are used up or blocked; a snapshot that cannot be read counts as
// capped (fail closed).
bool backfill_capped() {
  try {
    const Value snapshot = late::backfill_spend_snapshot();
    // A wrong shape raises inside the try, so the handler below turns it into "capped" as well.
    if (!snapshot.is_sequence() || snapshot.as_array().size() != 4)
      platform::throw_value_error("the backfill snapshot must be (day, cap, used, blocked)");
    const Value::Array& s = snapshot.as_array();
    // With a cap of 10, 9 used calls leave room and 10 do not. A set blocked flag decides alone,
    // before the two numbers are examined.
    return s[3].truthy() || number_of(s[2]) >= number_of(s[1]);
  } catch (const platform::Error& e) {
    switch (e.kind()) {
      // The operating-system, value, type and attribute errors, subclasses included.
      case ErrorKind::OSError: case ErrorKind::TimeoutError: case ErrorKind::ValueError:
      case ErrorKind::UnicodeDecodeError: case ErrorKind::UnicodeEncodeError: case ErrorKind::TypeError:
      case ErrorKind::AttributeError:
        return true;
      // Other kinds, such as a failed import, travel up to apply_quorum_floor and leave the floor
      // unchecked.
      default:
        throw;
    }
  }
}

// One seat dropped with exactly this reason is enough; no drops at all means false.
bool premium_over_budget(const Value& dropped) {
  if (!dropped.truthy()) return false;
  if (!dropped.is_map()) platform::throw_no_attribute(dropped, "values");
  for (const auto& [seat, record] : dropped.as_map()) {
    if (!record.is_map()) platform::throw_no_attribute(record, "get");
    const Value& reason = record.as_map().get("reason");
    if (reason.is_str() && reason.as_str() == "over_budget") return true;
  }
  return false;
}

// The verdict marked non-authoritative, once.
void mark_quorum_failed(TranscriptEdit& t) {
  const std::string prefix = late::quorum_failed_prefix();
  const Value& verdict = t.get("final_verdict");
  if (!verdict.truthy()) {
    t.set("final_verdict", Value(prefix));
    return;
  }
  // Copied before the set below, because verdict refers to the entry being overwritten.
  const std::string old = text::str_of(verdict);
  // The prefix test keeps a second marking from stacking, as when the alerts raise after the
  // verdict was marked and mark_floor_unchecked marks it again.
  if (!old.starts_with(prefix)) t.set("final_verdict", Value(prefix + ": " + old));
}

void apply_floor(TranscriptEdit& t, const Value& enabled_models) {
  const Map& configs = config_map(enabled_models);
  Map final_responses = latest_usable_replies(t.get("rounds"));
  retry_missing_verdicts(t, final_responses, configs);

  const Value exclusions = t.get("excluded_seats");
  // An empty list is not null, so it still selects the governed-merge vendor table.
  const bool excluded = !exclusions.is_null();
  Map table;
  if (excluded) {
    table = governed_merge_vendors();
    keep_governed_seats(final_responses, exclusions, table, configs);
  }

  Value quorum = late::compute_quorum(Value(std::move(final_responses)), enabled_models, true);
  if (!quorum.is_map()) platform::throw_type_error("the quorum record must be a dict");
  Map& record = quorum.as_map();
  const Value& scope = t.get("scope");
  const bool operational = scope.is_str() && scope.as_str() == "operational";
  if (excluded) {
    recount_vendors(record, table);
    const bool met = record.get("met").truthy();
    // The order of the tests matters: the spend snapshot is read only for an operational scope
    // whose floor was not met.
    const bool capped = operational && !met && backfill_capped();
    if (capped || premium_over_budget(t.get("premium_dropped"))) t.set_fallback_reason("backfill_cap");
  }
  // A refused paid call fails the floor even when the count met it.
  if (t.fallback_reason() == "backfill_cap") {
    record.set("met", Value(false));
    record.set("reason", Value("backfill_cap"));
    t.set("unanimous", Value(false));
  }
  // Read again, because the cap above may have turned a met floor into a failed one.
  const bool met = record.get("met").truthy();
  // Stored after the last change to the record and before the alerts, so an alert that raises does
  // not keep the record out of the transcript.
  t.set("quorum", quorum);
  if (!met) {
    mark_quorum_failed(t);
    late::fire_quorum_loss_alerts(t.map(), quorum);
  }
}

}  // namespace

void apply_quorum_floor(Map& transcript, const Value& enabled_models, WrittenKeys* written) {
  TranscriptEdit t(transcript, written);
  try {
    apply_floor(t, enabled_models);
    return;
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    platform::host().warning("LED-1908: quorum floor application failed: %s", {error_arg(e)});
  } catch (const std::exception& e) {
    platform::host().warning("LED-1908: quorum floor application failed: %s", {error_arg(e)});
  }
  // Reached only after a caught error, since success returns from inside the try.
  mark_floor_unchecked(transcript, written);
}

void mark_floor_unchecked(Map& transcript, WrittenKeys* written) {
  // The floor is a guard: an unchecked panel must never read as authoritative.
  TranscriptEdit t(transcript, written);
  // Reading the prefix can run host code and raise. An ordinary error ends here without a log
  // line, and a fatal one still reaches the caller.
  try {
    mark_quorum_failed(t);
    t.set("unanimous", Value(false));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
}

}  // namespace deliberation::quorum

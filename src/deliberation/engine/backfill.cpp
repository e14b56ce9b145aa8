// The tiered backfill: when the lazy-fallback plan held seats back and round one's answers
// fall short of the plan's floor, the held-back seats are called tier by tier, lowest
// first, until the floor is met, a paid call is refused, or the tiers run out.
#include <map>
#include <set>

#include "deliberation/core/sentinel.h"
#include "deliberation/engine/module_ops.h"
#include "deliberation/engine/numbers.h"
#include "deliberation/engine/parallel_seats.h"
#include "deliberation/engine/run_ops.h"
#include "deliberation/engine/stages.h"
#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

Value ints_value(const std::vector<long long>& ns) {
  Array out;
  for (long long n : ns) out.emplace_back(n);
  return Value::list(std::move(out));
}

// Used only in log messages; the floor that decides anything is run.op_lazy_floor.
std::string floor_label() {
  std::optional<Value> v = platform::host().module_attribute("QUORUM_FLOOR_LABEL");
  return v ? text_of(*v) : std::string("3/2");
}

// A map of exclusions counts no seat here (the set-up's flags read its keys).
bool excluded(const Run& run, const std::string& id) { return lists_id(run.r.exclude_seats, id); }

// The stage's view of the run. It holds the run by reference, so eligible and satisfied give fresh
// answers after each tier, while all_cfgs is its own copy that can also hold seats not yet
// enabled.
struct Backfill {
  Run& run;
  Map all_cfgs;

  Value config_of(const std::string& id) const {
    const Value* c = all_cfgs.find(id);
    return c ? *c : Value(Map{});
  }

  size_t vendor_count(const std::vector<std::string>& ids) const {
    std::set<std::string> vendors;
    for (const auto& id : ids) vendors.insert(text_of(op("_vendor_for_model", {Value(id), config_of(id)})));
    return vendors.size();
  }

  Value vendor_table() const {
    return platform::host().get_attr(platform::host().import_module("scripts.governed_merge"), "_MODEL_VENDOR");
  }

  // Without an exclusion setting the active ids are taken as they are. With one, a seat counts
  // only if it is not excluded, has an entry in the vendor table and gave a reply classed as
  // substantive; a seat with no reply is classified on a null value.
  std::vector<std::string> eligible() const {
    if (run.r.exclude_seats.is_null()) return run.active_model_ids;
    const Value table = vendor_table();
    const Value substantive = module_value("RESPONSE_SUBSTANTIVE");
    const Map& responses = run.round1.get("responses").as_map();
    std::vector<std::string> out;
    for (const auto& id : run.active_model_ids) {
      if (excluded(run, id)) continue;
      if (!table.is_map() || !table.as_map().contains(id)) continue;
      const Value* reply = responses.find(id);
      if (op("classify_response", {reply ? *reply : Value()}) == substantive) out.push_back(id);
    }
    return out;
  }

  // Without exclusions the module's own quorum operation decides. With them the test is made here:
  // enough eligible seats, and enough distinct vendors among them. With a floor of 3 and a vendor
  // minimum of 2, three seats of one vendor fail on the second test.
  bool satisfied() const {
    const std::vector<std::string> ids = eligible();
    if (run.r.exclude_seats.is_null())
      return op("_quorum_satisfied", {ids_value(ids), Value(all_cfgs), Value(run.op_lazy_floor)}).truthy();
    const Value table = vendor_table();
    if (static_cast<long long>(ids.size()) < run.op_lazy_floor) return false;
    std::set<std::string> vendors;
    // The table is read as a map without a check because eligible returns ids only when it is a
    // map that contains them.
    for (const auto& id : ids) vendors.insert(text_of(table.as_map().get(id)));
    return static_cast<long long>(vendors.size()) >= module_int("QUORUM_MIN_VENDORS", 2);
  }

  // The loop in backfill polls this between tiers to learn whether the seat calls left a
  // "backfill_cap" reason behind. Text is empty when there is no record yet.
  std::string fallback_reason() {
    std::lock_guard<std::mutex> held(run.transcript_lock);
    const Value& record = run.transcript.get("api_fallback");
    return record.is_map() ? text_of(record.as_map().get("reason")) : std::string();
  }

  void write_record(Value record) {
    std::lock_guard<std::mutex> held(run.transcript_lock);
    run.transcript.set("api_fallback", std::move(record));
  }
};

std::vector<std::string> deferred_ids(const Run& run) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : run.deferred_api_models) ids.push_back(id);
  return ids;
}

}  // namespace

StageResult backfill(Run& run) {
  if (run.deferred_api_models.empty()) return std::nullopt;
  platform::Host& h = platform::host();
  Backfill b{run, run.enabled_models};
  // Counted before any held-back seat is called, so the figure in both records stays that of the
  // first seats.
  const long long cli_successes = static_cast<long long>(b.eligible().size());
  // The held-back configs must be merged before the first satisfied call, which hands all_cfgs to
  // the quorum operation.
  for (const auto& [id, cfg] : run.deferred_api_models) b.all_cfgs.set(id, cfg);
  const std::vector<std::string> deferred = deferred_ids(run);

  if (b.satisfied()) {
    h.info("Operational lazy-fallback: %d successful CLI/chat-login response(s) across %d vendor(s) clears the %s "
           "floor \u2014 SKIPPING metered vendor(s) %s (no API spend).",
           {Value(cli_successes), Value(static_cast<long long>(b.vendor_count(run.active_model_ids))),
            Value(floor_label()), ids_value(deferred)});
    // The set drops repeats and sorts the names, so the recorded vendor list does not depend on
    // seat order.
    std::set<std::string> vendors;
    for (const auto& id : run.active_model_ids)
      vendors.insert(text_of(op("_vendor_for_model", {Value(id), b.config_of(id)})));
    Array sorted;
    for (const auto& v : vendors) sorted.emplace_back(v);
    b.write_record(Value(Map{{"invoked", Value(false)},
                             {"reason", Value("cli_quorum_met")},
                             {"floor", Value(run.op_lazy_floor)},
                             {"cli_successes", Value(cli_successes)},
                             {"cli_vendors", Value::list(std::move(sorted))},
                             {"deferred", ids_value(deferred)}}));
    return std::nullopt;
  }

  h.warning("Operational lazy-fallback: only %d successful CLI/chat-login response(s) < floor %d \u2014 backfilling "
            "with metered API vendor(s) %s.",
            {Value(cli_successes), Value(run.op_lazy_floor), ids_value(deferred)});
  // The ordered map gives the climb its lowest-first order. Seats a, b and c with tiers 2, 1 and 1
  // give rung 1 with b and c, then rung 2 with a. A tier that yields no integer is filed under 0.
  std::map<long long, std::vector<std::string>> rungs;
  for (const auto& [id, cfg] : run.deferred_api_models)
    rungs[python_int(op("_fallback_tier", {cfg})).value_or(0)].push_back(id);
  std::vector<long long> tiers;
  for (const auto& [tier, _] : rungs) tiers.push_back(tier);

  std::vector<std::string> backfilled;
  std::vector<long long> used;
  bool stopped_early = false;
  for (size_t t = 0; t < tiers.size(); ++t) {
    const long long tier = tiers[t];
    // Tested before the floor, so a refusal ends the climb whether or not the floor is met, and
    // stopped_early stays false.
    if (b.fallback_reason() == "backfill_cap") break;
    // Tested again before each tier, so that no more is spent than the floor needs. With tiers 1,
    // 2 and 3 and the floor met after 1, t is 1 here and the message lists 2 and 3 as not climbed.
    if (b.satisfied()) {
      const Value done = used.empty() ? Value("0") : ints_value(used);
      h.info("Operational lazy-fallback: floor met after tier %s \u2014 NOT climbing to tier(s) %s (no further spend).",
             {done, ints_value(std::vector<long long>(tiers.begin() + static_cast<long>(t), tiers.end()))});
      stopped_early = true;
      break;
    }
    std::vector<std::string> tier_ids;
    for (const auto& id : rungs[tier]) {
      if (run.r.exclude_seats.is_null() || !excluded(run, id)) tier_ids.push_back(id);
    }
    // A tier whose seats are all excluded is passed over: it appears in tiers_available but not in
    // tiers_used.
    if (tier_ids.empty()) continue;
    h.warning("Operational lazy-fallback: escalating to tier %d vendor(s) %s (have %d respondent(s) / %d vendor(s), "
              "need %s).",
              {Value(tier), ids_value(tier_ids), Value(static_cast<long long>(run.active_model_ids.size())),
               Value(static_cast<long long>(b.vendor_count(run.active_model_ids))), Value(floor_label())});
    for (const auto& id : tier_ids) {
      // The find result needs no check: each id in rungs came from deferred_api_models, which this
      // loop leaves unchanged.
      run.enabled_models.set(id, *run.deferred_api_models.find(id));
      run.model_ids.push_back(id);
    }
    {
      // Both lists and the flag change under one hold of the lock, so a thread that takes it never
      // sees one list updated without the other. The lock is released before the seats are called,
      // as fallback_reason and write_record take it too.
      std::lock_guard<std::mutex> held(run.transcript_lock);
      run.transcript.set("models", ids_value(run.model_ids));
      run.transcript.set("models_requested", ids_value(run.model_ids));
      run.models_split = true;
    }
    call_round_one_seats(run, tier_ids, " (tier-" + std::to_string(tier) + " backfill)");
    backfilled.insert(backfilled.end(), tier_ids.begin(), tier_ids.end());
    used.push_back(tier);
  }
  // Must be read before write_record, which replaces the whole record and the reason in it.
  const bool capped = b.fallback_reason() == "backfill_cap";
  // "invoked" is false if exclusions emptied every tier tried. "stopped_before_higher_tiers" is
  // true only when the floor was met with tiers left; meeting it with the last tier leaves it
  // false.
  b.write_record(Value(Map{{"invoked", Value(!backfilled.empty())},
                           {"reason", Value(capped ? "backfill_cap" : "cli_quorum_short")},
                           {"floor", Value(run.op_lazy_floor)},
                           {"cli_successes", Value(cli_successes)},
                           {"backfilled", ids_value(backfilled)},
                           {"tiers_used", ints_value(used)},
                           {"tiers_available", ints_value(tiers)},
                           {"stopped_before_higher_tiers", Value(stopped_early)}}));
  return std::nullopt;
}

}  // namespace deliberation::engine

/*
 * Builds a snapshot of which seats are held and until when. The registry, the cache and the
 * reference time are each taken once, so the seats are judged against the same moment and the same
 * candidate holds; route holds are looked up seat by seat. For each seat, the latest expiry still
 * in force among its candidates and its route decides whether it is unavailable.
 */
#include "deliberation/availability/status_report.h"

#include "deliberation/availability/cache_store.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/availability/hold_length.h"
#include "deliberation/availability/hold_time.h"
#include "deliberation/availability/late_bound.h"
#include "deliberation/registry/registry.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace deliberation::availability {

using platform::Array;
using platform::Map;
using platform::Value;

namespace {

Value registry_of(const Value& configs) {
  if (!configs.is_null()) return configs;
  // If the registry cannot be loaded, an empty map takes its place and the report lists no seats.
  return core::or_fallback([] { return registry::module_get_models_config(); }, Value(Map{}));
}

// model_candidates when it tests true, else [model]; only elements that test true, and
// [model] again when none is left. A candidates value that is no list, tuple or set has
// no usable elements, so the seat's model stands in.
Array candidate_list(const Map& cfg) {
  // A missing model becomes the empty text, which seat_entry skips, so that seat may show no
  // candidates at all.
  const Value model = cfg.get("model").truthy() ? cfg.get("model") : Value("");
  const Value& listed = cfg.get("model_candidates");
  Array raw;
  if (!listed.truthy())
    raw.push_back(model);
  else if (listed.is_sequence() || listed.is_set())
    raw = listed.as_array();
  Array kept;
  for (const Value& c : raw)
    if (c.truthy()) kept.push_back(c);
  if (kept.empty()) kept.push_back(model);
  return kept;
}

double reference_time(const Value& now) {
  // A bool counts as a number, as in Python, so true means 1.0 and not the clock.
  if (now.is_number() || now.is_bool()) return now.as_float();
  return platform::clock::now();
}

std::optional<double> later(std::optional<double> latest, double v) {
  if (!latest || v > *latest) return v;
  return latest;
}

Value seat_entry(const std::string& seat_id, const Value& seat, const AvailabilityCache& cache, double now) {
  static const Map empty;
  const Map& cfg = seat.is_map() ? seat.as_map() : empty;
  // A seat whose route key cannot be worked out gets an empty route; its candidates are still
  // reported, and the route lookup is skipped.
  const std::string route = core::or_fallback([&] { return late::account_route_key(Value(seat_id), Value(cfg)); }, std::string());

  Map candidates;
  std::optional<double> latest;
  for (const Value& c : candidate_list(cfg)) {
    if (!c.truthy()) continue;
    const std::string name = platform::text::str_of(c);
    const Value* stored = cache.find(late::availability_cache_key(Value(seat_id), Value(name)));
    if (!stored) {
      candidates.set(name, Value());
      continue;
    }
    const double v = expiry_number(*stored);
    candidates.set(name, Value(v));
    // The stored expiry is reported even when it has passed, but only a later one counts as a
    // hold. With now = 1000, an entry of 900 shows under candidates and leaves the seat available;
    // an entry of exactly 1000 has also ended.
    if (v > now) latest = later(latest, v);
  }

  Value route_hold;
  if (!route.empty()) {
    Value until = late::get_account_route_unavailable_until(route);
    // Unlike a candidate's expiry, a route expiry that has passed is reported as null.
    if (!until.is_null() && expiry_number(until) > now) route_hold = Value(expiry_number(until));
  }
  // With now = 1000, a candidate held until 1200 and a route held until 1500, the seat is reported
  // as held until 1500.
  if (!route_hold.is_null()) latest = later(latest, route_hold.as_float());

  Map entry;
  entry.set("account_route", Value(route));
  entry.set("cached_unavailable_until", latest ? Value(*latest) : Value());
  entry.set("route_unavailable_until", route_hold);
  entry.set("candidates", Value(std::move(candidates)));
  // latest is set only by holds still in force, so its presence alone is the flag.
  entry.set("unavailable", Value(latest.has_value()));
  return Value(std::move(entry));
}

}  // namespace

Value model_availability_status(const Value& configs, const Value& now) {
  const Value registry = registry_of(configs);
  const AvailabilityCache cache = late::read_availability_cache();
  const double reference = reference_time(now);

  Map models;
  if (registry.is_map())
    for (const auto& [seat_id, seat] : registry.as_map()) models.set(seat_id, seat_entry(seat_id, seat, cache, reference));

  Map report;
  report.set("models", Value(std::move(models)));
  report.set("now", Value(reference));
  report.set("ttl_seconds", Value(MODEL_UNAVAILABLE_TTL_SECONDS));
  return Value(std::move(report));
}

}  // namespace deliberation::availability

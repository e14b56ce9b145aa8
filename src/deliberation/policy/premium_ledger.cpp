/*
 * Keeps the record of premium spend and adds it up again for the month. A finished run's timing
 * map is turned into token estimates, a premium seat's estimate into a priced entry, and the entry
 * into a ledger line through append_json_line. The monthly sum reads those lines back and adds the
 * cost of the ones that match the model, the month and the counted flag. The two directions meet
 * just in the file, so the entry's keys and the timestamp's leading year and month must stay the
 * same on both sides.
 */
#include "deliberation/policy/premium_ledger.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "deliberation/policy/late_bound.h"
#include "deliberation/policy/ledger_line.h"
#include "deliberation/policy/premium.h"
#include "platform/clock/clock.h"
#include "platform/clock/zoned_date.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;
namespace text = platform::text;
using text::WideInt;
namespace files = platform::files;

namespace {

std::string host_strftime(const Value& when, const char* pattern) {
  Value s = platform::host().call_method(when, "strftime", {Value(pattern)});
  return text::str_of(s);
}

Value rounded_cost(const Value& cost) {
  if (cost.is_float()) return Value(round6(cost.as_float()));
  if (cost.is_int() || cost.is_bool()) return cost.is_bool() ? Value(cost.as_bool() ? 1 : 0) : cost;
  platform::throw_type_error(std::string("type ") + cost.type_name() + " doesn't define __round__ method");
}

// Rounds down and not towards zero as C++ division does: for -7 and 2, q starts at -3 and the
// differing signs move it to -4.
WideInt floor_div(WideInt a, WideInt b) {
  WideInt q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

double round6(double x) { return platform::text::round_digits(x, 6); }

Map record_premium_spend(const Value& model_id, const Value& config, const Value& scope, const Value& launcher,
                         const Value& est_input_tokens, const Value& est_output_tokens, const Value& now) {
  // With a null now, this one clock reading serves both the built-in free-window test and the
  // timestamp, so they cannot fall on two sides of midnight.
  const double epoch = platform::clock::now();
  Value cost = late::estimate_premium_cost_usd(config, est_input_tokens, est_output_tokens);
  bool free_window;
  // The shortcut reuses epoch, but a host replacement of _plan_free_active must still be called,
  // so it is taken just when there is none.
  if (now.is_null() && !platform::host().replaced("_plan_free_active"))
    free_window = plan_free_active_on(config, platform::clock::utc_date(static_cast<int64_t>(std::floor(epoch)) * 1000000));
  else
    free_window = late::plan_free_active(config, now);
  const std::string stamp =
      now.is_null() ? platform::clock::utc_stamp(epoch) : host_strftime(now, "%Y-%m-%dT%H:%M:%SZ");
  if (!config.is_map()) platform::throw_no_attribute(config, "get");
  Map entry{
      {"timestamp", Value(stamp)},
      {"model", model_id},
      {"model_name", config.as_map().get_or("model", Value(""))},
      {"scope", scope},
      {"launcher", launcher},
      {"est_input_tokens", text::int_of(est_input_tokens)},
      {"est_output_tokens", text::int_of(est_output_tokens)},
      {"est_cost_usd", rounded_cost(cost)},
      {"counted_against_budget", Value(!free_window)},
  };
  try {
    append_json_line(late::premium_spend_file(), Value(entry));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    platform::host().warning("Failed to append premium spend entry: %s", {Value(std::string(e.what()))});
  }
  return entry;
}

namespace {

// est_cost_usd as a number: unset values add nothing; nullopt when it is no number.
std::optional<double> cost_of(const Value& v) {
  // Null, 0 and empty text add nothing instead of failing, while non-empty text is parsed, so
  // "1.5" counts as 1.5.
  if (!v.truthy()) return 0.0;
  if (v.is_number() || v.is_bool()) return v.as_float();
  if (v.is_str()) return text::parse_float(v.as_str());
  return std::nullopt;
}

}  // namespace

double read_premium_month_to_date(const Value& model_id, const Value& now) {
  const std::string path = late::premium_spend_file();
  if (!files::path_exists(path)) return 0.0;
  // Seven characters in the form YYYY-MM, compared below with the same prefix of an entry's
  // timestamp.
  const std::string month =
      now.is_null() ? platform::clock::utc_stamp().substr(0, 7) : host_strftime(now, "%Y-%m");
  platform::Host& h = platform::host();
  try {
    const std::string content = files::read_text(path);
    double total = 0.0;
    for (std::string_view raw : text::splitlines(content)) {
      std::string_view line = text::strip_view(raw);
      if (line.empty()) continue;
      Value entry;
      try {
        entry = platform::json::loads(line);
      } catch (const platform::Error& e) {
        // Just a ValueError marks a broken line; another kind of error leaves the loop for the
        // outer handler.
        if (e.kind() == platform::ErrorKind::ValueError) continue;
        throw;
      }
      // A line that is no object, or whose cost is no number, is passed over like a
      // broken one: it must not wipe the month's sum and let an over-budget seat in.
      if (!entry.is_map()) {
        h.warning("Failed to read premium spend ledger: %s",
                  {Value(std::string("'") + entry.type_name() + "' object has no attribute 'get'")});
        continue;
      }
      const Map& e = entry.as_map();
      const Value* model = e.find("model");
      // An entry without a model is no match, even when model_id is null.
      if (!model || !(*model == model_id)) continue;
      // Entries written inside a free window carry false here and so do not use up the budget.
      if (!e.get("counted_against_budget").truthy()) continue;
      const Value& stamp = e.get("timestamp");
      if (!stamp.is_str() || text::prefix(stamp.as_str(), 7) != month) continue;
      const Value& cost = e.get("est_cost_usd");
      auto amount = cost_of(cost);
      if (!amount) {
        h.warning("Failed to read premium spend ledger: %s",
                  {Value("could not convert " + std::string(cost.is_str() ? "string" : cost.type_name()) +
                         " to float: " + text::repr_of(cost))});
        continue;
      }
      total += *amount;
    }
    return total;
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    h.warning("Failed to read premium spend ledger: %s", {Value(std::string(e.what()))});
  }
  return 0.0;
}

void log_premium_spend_from_timing(const Value& enabled_models, const Value& timing, const Value& scope,
                                   const Value& launcher) {
  try {
    if (!timing.truthy()) return;
    if (!timing.is_map()) platform::throw_no_attribute(timing, "items");
    for (const auto& [model_id, entries] : timing.as_map()) {
      // A timed seat that is not among the enabled models gets an empty config, which
      // is_premium_model takes as not premium.
      Value config;
      if (enabled_models.is_map()) config = enabled_models.as_map().get_or(model_id, Value(Map{}));
      else if (enabled_models.truthy()) platform::throw_no_attribute(enabled_models, "get");
      else config = Value(Map{});
      if (!late::is_premium_model(config)) continue;
      WideInt chars = 0;
      if (entries.truthy()) {
        for (const Value& call : text::py_iter(entries)) {
          if (!call.is_map()) platform::throw_no_attribute(call, "get");
          const Value* n = call.as_map().find("chars");
          if (n) chars += text::wide_int(text::int_of(*n));
        }
      }
      // Four characters count as one token: 23 characters give 5 tokens, of which 2 are input and
      // 3 output. The output share is the remainder, so the two add up to tokens even when the
      // number is odd.
      const WideInt tokens = floor_div(chars, 4);
      const WideInt in = floor_div(tokens, 2);
      late::record_premium_spend(Map{{"model_id", Value(model_id)},
                                     {"config", config},
                                     {"scope", scope},
                                     {"launcher", launcher},
                                     {"est_input_tokens", text::int_value(in)},
                                     {"est_output_tokens", text::int_value(tokens - in)}});
    }
  } catch (const platform::Error& e) {
    // An error ends the loop, so seats after the failing one get no entry while lines already
    // appended stay.
    if (e.is_fatal()) throw;
    platform::host().warning("RAR-orido premium spend logging failed: %s", {Value(std::string(e.what()))});
  }
}

}  // namespace deliberation::policy

/*
 * Works out the premium facts about one seat configuration: whether it is premium, whether
 * autonomous use needs approval, what a call costs and whether the free window is open. The cost
 * estimate takes its price pair through late::premium_pricing_for, and the pricing function here
 * reads its table through late:: too. Both free-window checks share one reader of the end date and
 * differ just in where today's date comes from.
 */
#include "deliberation/policy/premium.h"

#include "deliberation/policy/late_bound.h"
#include "platform/clock/zoned_date.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Value;
namespace text = platform::text;
namespace clk = platform::clock;

namespace {

const platform::Map& config_map(const Value& config) {
  if (!config.is_map()) platform::throw_no_attribute(config, "get");
  return config.as_map();
}

double price_of(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_float();
  platform::throw_type_error(std::string("unsupported operand type(s) for *: 'float' and '") + v.type_name() + "'");
}

double tokens_of(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_float();
  platform::throw_type_error(std::string("unsupported operand type(s) for /: '") + v.type_name() + "' and 'int'");
}

}  // namespace

bool is_premium_model(const Value& config) {
  if (!config.is_map()) return false;
  const platform::Map& c = config.as_map();
  const Value* tier = c.find("tier");
  if (tier && text::lower(text::str_of(*tier)) == "premium") return true;
  // A budget of 0 still marks a premium seat, because the test is for null, not for truth.
  const Value* budget = c.find("budget_usd_monthly");
  return budget && !budget->is_null();
}

bool premium_requires_approval(const Value& config) {
  const Value& v = config_map(config).get("require_approval_for_autonomous");
  // Null means approval is required; it takes an explicit falsy value such as false or 0 to lift
  // it.
  return v.is_null() ? true : v.truthy();
}

Value premium_pricing_for(const Value& config) {
  const Value* model = config_map(config).find("model");
  // A config without a model looks up the empty name, which gives the fallback pair unless the
  // table has such a row.
  const std::string name = model ? text::lower(text::str_of(*model)) : std::string();
  const Value table = late::premium_model_pricing();
  if (!table.is_map()) platform::throw_no_attribute(table, "get");
  if (const Value* row = table.as_map().find(name)) return *row;
  return Value::tuple({Value(FALLBACK_INPUT_PRICE), Value(FALLBACK_OUTPUT_PRICE)});
}

double estimate_premium_cost_usd(const Value& config, const Value& input_tokens, const Value& output_tokens) {
  const Value prices = late::premium_pricing_for(config);
  if (!(prices.is_sequence() && prices.as_array().size() == 2))
    platform::throw_value_error("expected a pair of prices (input, output)");
  const double in_price = price_of(prices.as_array()[0]);
  const double out_price = price_of(prices.as_array()[1]);
  // With 500000 input and 250000 output tokens at prices 4 and 8, this is 0.5 * 4 + 0.25 * 8 =
  // 4.0.
  return (tokens_of(input_tokens) / 1000000.0) * in_price + (tokens_of(output_tokens) / 1000000.0) * out_price;
}

std::optional<clk::CivilDate> plan_free_end_date(const std::string& value) {
  if (auto parsed = clk::fromisoformat_310(value)) return parsed->date;
  return clk::strptime_ymd(text::prefix(value, 10));
}

clk::CivilDate host_date(const Value& when) {
  platform::Host& h = platform::host();
  auto field = [&](const char* name) {
    Value v = h.get_attr(when, name);
    if (!v.is_small_int()) platform::throw_type_error(std::string("the date's ") + name + " is not an integer");
    return static_cast<int>(v.as_int());
  };
  // The lambda above runs only after this check, so a value that is no host object fails as
  // lacking "date".
  if (!when.is_host()) platform::throw_no_attribute(when, "date");
  return {field("year"), field("month"), field("day")};
}

namespace {

// The seat's end date; nullopt when it has none or it does not read as a date.
std::optional<clk::CivilDate> configured_end_date(const Value& config) {
  const Value& until = config_map(config).get("plan_free_until");
  if (!until.truthy()) return std::nullopt;
  return plan_free_end_date(text::str_of(until));
}

}  // namespace

bool plan_free_active_on(const Value& config, const clk::CivilDate& today) {
  auto end = configured_end_date(config);
  // The end date itself is no longer free: with an end on the 10th, the 9th is active and the 10th
  // is not.
  return end && today < *end;
}

bool plan_free_active(const Value& config, const Value& now) {
  auto end = configured_end_date(config);
  if (!end) return false;
  return (now.is_null() ? clk::utc_today() : host_date(now)) < *end;
}

}  // namespace deliberation::policy

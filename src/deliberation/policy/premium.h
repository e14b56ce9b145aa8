// Premium seats: what marks one, its approval setting, its prices per million tokens,
// the cost of a call, and its plan-quota free window.
#pragma once

#include <optional>

#include "platform/clock/iso_format.h"
#include "platform/value/value.h"

namespace deliberation::policy {

bool is_premium_model(const platform::Value& config);           // _is_premium_model
bool premium_requires_approval(const platform::Value& config);  // _premium_requires_approval
// _premium_pricing_for: the (input, output) pair as the price table holds it.
platform::Value premium_pricing_for(const platform::Value& config);
// _estimate_premium_cost_usd: (in / 1e6) * input price + (out / 1e6) * output price.
double estimate_premium_cost_usd(const platform::Value& config, const platform::Value& input_tokens,
                                 const platform::Value& output_tokens);
// _plan_free_active(config, now): true while the date of `now` (a host datetime, or the
// current UTC date when null) is before the seat's plan_free_until date.
bool plan_free_active(const platform::Value& config, const platform::Value& now);
bool plan_free_active_on(const platform::Value& config, const platform::clock::CivilDate& today);
// The end date a plan_free_until text names: Python 3.10's datetime.fromisoformat, else
// strptime("%Y-%m-%d") of its first ten characters.
std::optional<platform::clock::CivilDate> plan_free_end_date(const std::string& text);
// The calendar date of a host date or datetime object, in its own offset.
platform::clock::CivilDate host_date(const platform::Value& when);

}  // namespace deliberation::policy

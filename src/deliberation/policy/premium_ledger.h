// The premium spend ledger (one JSON line per premium seat per run), its monthly sum, and
// the recording of a finished run's premium spend from its per-call timings.
#pragma once

#include "platform/value/value.h"

namespace deliberation::policy {

// _record_premium_spend(...): builds the entry and appends it (fail-soft with a warning);
// returns the entry whether or not it reached the file. `now` is a host datetime or null.
platform::Map record_premium_spend(const platform::Value& model_id, const platform::Value& config,
                                   const platform::Value& scope, const platform::Value& launcher,
                                   const platform::Value& est_input_tokens, const platform::Value& est_output_tokens,
                                   const platform::Value& now);

// _read_premium_month_to_date(model_id, now): the seat's counted spend over the month of
// `now` (the current UTC month when null). Lines that do not parse are skipped; lines that
// are no object or carry a cost that is no number are skipped with a warning; a ledger
// that cannot be read gives 0.0 with a warning.
double read_premium_month_to_date(const platform::Value& model_id, const platform::Value& now);

// _log_premium_spend_from_timing(enabled_models, timing, scope, launcher): one entry per
// premium seat of the timing map, tokens estimated from the reply characters. Fail-soft.
void log_premium_spend_from_timing(const platform::Value& enabled_models, const platform::Value& timing,
                                   const platform::Value& scope, const platform::Value& launcher);

// round(x, 6) for a float: half-even on the exact value, the nearest double of the result.
double round6(double x);

}  // namespace deliberation::policy

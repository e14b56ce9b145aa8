// The Grok usage ledger of paid calls, the host spend guard's snapshot of the day, and
// the daily reservation of paid backfill calls, which holds across processes.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::policy {

inline constexpr const char* BACKFILL_ZONE = "America/New_York";

// _log_grok_usage(record): appends one JSON line; any ordinary failure is a debug line.
void log_grok_usage(const platform::Value& record);

// _backfill_spend_snapshot(): (day, cap, used, blocked) for today in New York. Catches
// nothing: a bad cap, an unreadable or malformed guard file raise.
platform::Value backfill_spend_snapshot();

// _entry_day(record): the New York calendar date of a ledger record's `ts`.
std::string entry_day(const platform::Value& record);

// _reserve_backfill_calls(seats): true when the calls fit under today's cap, with their
// lines appended under an exclusive lock on the ledger; false (silently) otherwise and on
// any failure.
bool reserve_backfill_calls(const platform::Value& seats);

}  // namespace deliberation::policy

// Calendar dates in an IANA time zone, read from the system's time-zone database (with
// its daylight-saving rules), as zoneinfo.ZoneInfo gives them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock/iso_format.h"

namespace platform::clock {

// The calendar date in `zone` at the instant `epoch_us` (microseconds since the epoch).
// Error(KeyError) "'No time zone found with key <zone>'" when the database lacks it.
CivilDate date_in_zone(const std::string& zone, int64_t epoch_us);
// Today's date in `zone`, as datetime.now(ZoneInfo(zone)).date().
CivilDate today_in_zone(const std::string& zone);
// The instant a parsed date and time stands for; a time without an offset is taken as UTC.
// Error(OverflowError) when it lies outside the years 1 to 9999.
int64_t epoch_us_of(const IsoDateTime& t);
// Today's date in UTC, and the UTC date of an instant (no zone database needed).
CivilDate utc_today();
CivilDate utc_date(int64_t epoch_us);

}  // namespace platform::clock

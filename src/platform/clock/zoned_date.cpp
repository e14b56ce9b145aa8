/*
 * Converts between instants, held as microseconds since the epoch, and calendar dates. The zoned
 * path looks up the zone, shifts the instant to local time and floors it to a day; the UTC path
 * floors directly. The two "today" functions feed the current clock into these paths, and
 * epoch_us_of goes the other way, from parsed fields to an instant.
 */
#include "platform/clock/zoned_date.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>

#include "platform/host/error.h"

namespace platform::clock {

namespace {

const date::time_zone* find_zone(const std::string& zone) {
  // A reservation asks for the same zone once per ledger line: keep the last one found.
  thread_local std::string last_name;
  thread_local const date::time_zone* last_zone = nullptr;
  if (last_zone && zone == last_name) return last_zone;
  try {
    last_zone = date::locate_zone(zone);
  } catch (const std::exception&) {
    // After a failed lookup the cache is empty, so the next call searches the database whatever
    // name it asks for.
    last_zone = nullptr;
    throw Error(ErrorKind::KeyError, "'No time zone found with key " + zone + "'");
  }
  last_name = zone;
  return last_zone;
}

CivilDate civil_of(date::local_days day) {
  const date::year_month_day ymd{day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// datetime's range in microseconds since the epoch: 0001-01-01 to the end of 9999-12-31.
constexpr int64_t kMinEpochUs = -62135596800LL * 1000000;
// Exclusive bound: the first microsecond of the year 10000.
constexpr int64_t kMaxEpochUs = 253402300800LL * 1000000;

}  // namespace

CivilDate date_in_zone(const std::string& zone, int64_t epoch_us) {
  const date::time_zone* tz = find_zone(zone);
  const date::sys_time<std::chrono::microseconds> instant{std::chrono::microseconds(epoch_us)};
  const auto local = tz->to_local(instant);
  // Flooring, unlike truncation, keeps instants before 1970 on the right day: -1 microsecond falls
  // on 1969-12-31.
  return civil_of(date::floor<date::days>(local));
}

CivilDate today_in_zone(const std::string& zone) {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return date_in_zone(zone, now.time_since_epoch().count());
}

int64_t epoch_us_of(const IsoDateTime& t) {
  const date::sys_days day = date::year{t.date.year} / t.date.month / t.date.day;
  int64_t us = static_cast<int64_t>(day.time_since_epoch().count()) * 86400000000LL +
               (static_cast<int64_t>(t.hour) * 3600 + t.minute * 60 + t.second) * 1000000LL + t.microsecond;
  // Local time runs ahead of UTC by the offset, so it is subtracted: 1970-01-02T01:00+02:00 is
  // 82800 seconds, 23:00 UTC the day before. This can push a valid date such as 0001-01-01 out of
  // range.
  if (t.offset_us) us -= *t.offset_us;
  if (us < kMinEpochUs || us >= kMaxEpochUs) throw Error(ErrorKind::OverflowError, "date value out of range");
  return us;
}

CivilDate utc_date(int64_t epoch_us) {
  const auto day = date::floor<date::days>(date::sys_time<std::chrono::microseconds>{std::chrono::microseconds(epoch_us)});
  // Only relabels the UTC day count as local days, the type civil_of takes; nothing is shifted.
  return civil_of(date::local_days{day.time_since_epoch()});
}

CivilDate utc_today() {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return utc_date(now.time_since_epoch().count());
}

}  // namespace platform::clock

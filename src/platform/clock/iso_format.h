// The ISO date grammar of Python 3.10's datetime.fromisoformat, which is narrower than
// 3.11's: "20260701", a trailing "Z" and week dates fail on any host. Also the reading
// of datetime.strptime(text, "%Y-%m-%d").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::clock {

struct CivilDate {
  int year = 1, month = 1, day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

struct IsoDateTime {
  CivilDate date;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  // The UTC offset in microseconds when the text gives one.
  std::optional<int64_t> offset_us;
};

bool valid_civil_date(int year, int month, int day);
// datetime.fromisoformat(text) as Python 3.10 reads it: YYYY-MM-DD, optionally any one
// character and HH[:MM[:SS[.fff[fff]]]], optionally +HH:MM[:SS[.ffffff]]; nullopt where
// 3.10 raises ValueError.
std::optional<IsoDateTime> fromisoformat_310(std::string_view text);
// datetime.strptime(text, "%Y-%m-%d").date(): four digits, a month and a day of one or
// two digits (a day may also be a blank and one digit), nothing after; nullopt otherwise.
std::optional<CivilDate> strptime_ymd(std::string_view text);
// "YYYY-MM-DD" (date.isoformat()).
std::string iso_date(const CivilDate& d);

}  // namespace platform::clock

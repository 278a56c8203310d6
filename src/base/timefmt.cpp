/*
 * Converts between a nanosecond time point and UTC calendar fields, and prints such a time as RFC
 * 3339 text. Formatting goes through toCivilUTC and formatFraction; only the way back from fields
 * can fail.
 */
#include "base/timefmt.h"

#include <fmt/format.h>

namespace tavrix {

using namespace std::chrono;

CivilTime toCivilUTC(SysTime t) {
  // Rounds down, not towards zero, so the time of day is not negative before 1970: -1ns falls on
  // 1969-12-31 at 23:59:59.999999999.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> tod{t - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(tod.hours().count()),
          static_cast<int>(tod.minutes().count()),
          static_cast<int>(tod.seconds().count()),
          static_cast<int>(tod.subseconds().count())};
}

Result<SysTime> fromCivilUTC(const CivilTime& c) {
  year_month_day ymd{year{c.year}, month{static_cast<unsigned>(c.month)},
                     day{static_cast<unsigned>(c.day)}};
  // The signed fields are tested for values below 1, as the unsigned conversion loses the sign;
  // ok() then refuses dates such as 29 February 2023.
  if (c.month < 1 || c.day < 1 || !ymd.ok()) return fail(errorf("day out of range"));
  if (c.hour < 0 || c.hour > 23) return fail(errorf("hour out of range"));
  if (c.minute < 0 || c.minute > 59) return fail(errorf("minute out of range"));
  if (c.second < 0 || c.second > 59) return fail(errorf("second out of range"));
  if (c.nanosecond < 0 || c.nanosecond > 999'999'999) return fail(errorf("fraction out of range"));
  return SysTime{sys_days{ymd}} + hours{c.hour} + minutes{c.minute} + seconds{c.second} +
         nanoseconds{c.nanosecond};
}

std::string formatFraction(int nanosecond) {
  // Ensures a non-zero digit for the trimming below. 250,000,000 becomes "250000000" and then
  // ".25"; the padding keeps 1 as ".000000001".
  if (nanosecond <= 0) return "";
  std::string digits = fmt::format("{:09d}", nanosecond);
  digits.erase(digits.find_last_not_of('0') + 1);
  return "." + digits;
}

std::string formatRFC3339Nano(SysTime t) {
  CivilTime c = toCivilUTC(t);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, formatFraction(c.nanosecond));
}

}  // namespace tavrix

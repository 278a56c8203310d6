// Date: a calendar date with no time of day and no zone, the one date type
// of the program. Records keep their documented text forms: ISO
// (yyyy-mm-dd) towards the server, the page and the database, yyyymmdd
// towards Tally.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix {

class Date {
 public:
  constexpr Date() = default;  // 1970-01-01
  constexpr explicit Date(std::chrono::sys_days d) : d_(d) {}
  constexpr Date(std::chrono::year y, std::chrono::month m, std::chrono::day d)
      : d_(std::chrono::year_month_day{y, m, d}) {}

  // Strict yyyy-mm-dd with a day that exists in its month; nullopt otherwise.
  static std::optional<Date> parseISO(std::string_view s);
  // The local calendar date of t (this machine's time zone).
  static Date localOf(std::chrono::system_clock::time_point t);
  static Date today() { return localOf(std::chrono::system_clock::now()); }

  std::string iso() const;    // "2024-04-01"
  std::string tally() const;  // "20240401"

  int year() const;
  unsigned month() const;
  unsigned day() const;

  Date addDays(int64_t n) const { return Date(d_ + std::chrono::days{n}); }
  // Whole days from `from` to this date (negative when this is earlier).
  int64_t daysSince(Date from) const { return (d_ - from.d_).count(); }
  std::chrono::sys_days sysDays() const { return d_; }

  auto operator<=>(const Date&) const = default;

 private:
  std::chrono::sys_days d_;
};

// Days in month m (1..12) of year y, leap years included; 0 for a bad month.
unsigned daysInMonth(int y, int m);

// The first day of the Indian financial year holding d: 1 April of d's year
// from April on, else 1 April of the year before.
Date fyStart(Date d);

}  // namespace tavrix

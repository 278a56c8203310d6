/*
 * Turns calendar dates into text and back, and finds month lengths and financial-year starts.
 * Parsing reads digits at fixed positions and then asks daysInMonth, so an accepted text names a
 * real day.
 */
#include "base/date.h"

#include <ctime>

#include <fmt/format.h>

#include "base/clock.h"

namespace tavrix {

using namespace std::chrono;

namespace {

// Reads exactly n ASCII digits, so signs and spaces are refused. The caller must have checked that
// at + n lies within s; out is written only on success.
bool digitsAt(std::string_view s, size_t at, size_t n, int& out) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

unsigned daysInMonth(int y, int m) {
  if (m < 1 || m > 12) return 0;
  return static_cast<unsigned>(
      (std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} / last).day());
}

std::optional<Date> Date::parseISO(std::string_view s) {
  int y = 0;
  int m = 0;
  int d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d)) return std::nullopt;
  // A bad month is refused here too: for month 13 daysInMonth gives 0, and any day from 1 up
  // exceeds that.
  if (d < 1 || static_cast<unsigned>(d) > daysInMonth(y, m)) return std::nullopt;
  return Date(std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
              std::chrono::day{static_cast<unsigned>(d)});
}

Date Date::localOf(system_clock::time_point t) {
  std::time_t secs = system_clock::to_time_t(t);
  std::tm tm = localTm(secs);
  // tm counts years from 1900 and months from 0, so 1 April 2024 arrives as 124, 3, 1.
  return {std::chrono::year{tm.tm_year + 1900},
          std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
          std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

int Date::year() const { return static_cast<int>(year_month_day{d_}.year()); }
unsigned Date::month() const { return static_cast<unsigned>(year_month_day{d_}.month()); }
unsigned Date::day() const { return static_cast<unsigned>(year_month_day{d_}.day()); }

std::string Date::iso() const {
  return fmt::format("{:04d}-{:02d}-{:02d}", year(), month(), day());
}
std::string Date::tally() const {
  return fmt::format("{:04d}{:02d}{:02d}", year(), month(), day());
}

Date fyStart(Date d) {
  // 2025-03-15 has month 3, so y becomes 2024; 2025-04-01 keeps 2025.
  int y = d.month() >= 4 ? d.year() : d.year() - 1;
  return {std::chrono::year{y}, April, std::chrono::day{1}};
}

}  // namespace tavrix

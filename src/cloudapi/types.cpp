/*
 * Decodes and encodes the service's records by passing each to the shared reader or writer, which
 * follows the record's fields() list. Session alone gets a further check: its expiry time must
 * pass isRFC3339, a strict parser working on fixed positions.
 */
#include "cloudapi/types.h"

#include "base/date.h"
#include "base/text.h"

namespace tavrix::cloudapi {

namespace {

// False when the range runs past the end, so it can be called on text of unknown length.
bool digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Does no checking: call it only on a range that digits() has accepted. The ranges here have at
// most four digits, so the int cannot overflow.
int num(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; i++) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

bool isRFC3339(std::string_view s) {
  // yyyy-mm-ddThh:mm:ss[.fraction](Z|±hh:mm)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
      !digits(s, 8, 2) || s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2))
    return false;
  int year = num(s, 0, 4);
  int month = num(s, 5, 2);
  int day = num(s, 8, 2);
  // The month is tested first, so daysInMonth is asked only about 1 to 12. It settles leap years:
  // 2024-02-29 passes and 2023-02-29 does not.
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, month)))
    return false;
  if (num(s, 11, 2) > 23 || num(s, 14, 2) > 59 || num(s, 17, 2) > 59) return false;
  // Position 19 is the first character after the seconds; the length test above guarantees that it
  // exists.
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    // A dot needs at least one digit after it, so "05.Z" is refused.
    if (i == start) return false;
  }
  // The zone must take up the whole rest of the text. If nothing is left after the fraction it is
  // empty and fails both tests below.
  std::string_view zone = s.substr(i);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
         zone[3] == ':' && digits(zone, 4, 2) && num(zone, 1, 2) <= 23 && num(zone, 4, 2) <= 59;
}

Status fromJSON(const json& j, User& out) { return readRecord(j, "User", out); }

Status fromJSON(const json& j, Session& out) {
  if (auto st = readRecord(j, "Session", out); !st) return st;
  // An empty expiry is accepted, so a session without the key still decodes. The check has to
  // follow readRecord, which fills the field.
  if (!out.ExpiresAt.empty() && !isRFC3339(out.ExpiresAt)) {
    return fail(errorf("parsing time {}: not an RFC 3339 date-time", quote(out.ExpiresAt)));
  }
  return {};
}

Status fromJSON(const json& j, SessionInfo& out) { return readRecord(j, "SessionInfo", out); }
Status fromJSON(const json& j, TallyCompany& out) { return readRecord(j, "TallyCompany", out); }
Status fromJSON(const json& j, DayCoverageCell& out) {
  return readRecord(j, "DayCoverageCell", out);
}
Status fromJSON(const json& j, DayBookSyncState& out) {
  return readRecord(j, "DayBookSyncState", out);
}
Status fromJSON(const json& j, DayBookRefetchRange& out) {
  return readRecord(j, "DayBookRefetchRange", out);
}
Status fromJSON(const json& j, DayBookCoverage& out) {
  return readRecord(j, "DayBookCoverage", out);
}

void to_json(json& j, const User& v) { j = writeRecord(v); }
void to_json(json& j, const Session& v) { j = writeRecord(v); }
void to_json(json& j, const AuthStatus& v) { j = writeRecord(v); }
void to_json(json& j, const TallyCompany& v) { j = writeRecord(v); }
void to_json(json& j, const ResolvedCompany& v) { j = writeRecord(v); }
void to_json(json& j, const DayCoverageCell& v) { j = writeRecord(v); }
void to_json(json& j, const DayBookSyncState& v) { j = writeRecord(v); }
void to_json(json& j, const DayBookRefetchRange& v) { j = writeRecord(v); }
void to_json(json& j, const DayBookCoverage& v) { j = writeRecord(v); }

}  // namespace tavrix::cloudapi

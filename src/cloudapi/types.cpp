#include "cloudapi/types.h"

#include "base/date.h"
#include "base/text.h"

namespace tavrix::cloudapi {

namespace {

using decode::finish;
using decode::nested;

bool digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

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
  int year = num(s, 0, 4), month = num(s, 5, 2), day = num(s, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(daysInMonth(year, month)))
    return false;
  if (num(s, 11, 2) > 23 || num(s, 14, 2) > 59 || num(s, 17, 2) > 59) return false;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == start) return false;
  }
  std::string_view zone = s.substr(i);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
         zone[3] == ':' && digits(zone, 4, 2) && num(zone, 1, 2) <= 23 && num(zone, 4, 2) <= 59;
}

Status fromJSON(const json& j, User& out) {
  JsonFields f(j, "User");
  f.str("id", out.ID);
  f.str("name", out.Name);
  f.str("email", out.Email);
  f.str("role", out.Role);
  f.str("organizationId", out.OrganizationID);
  return f.status();
}

Status fromJSON(const json& j, Session& out) {
  JsonFields f(j, "Session");
  f.str("expiresAt", out.ExpiresAt);
  f.str("clientType", out.ClientType);
  if (auto st = f.status(); !st) return st;
  if (!out.ExpiresAt.empty() && !isRFC3339(out.ExpiresAt)) {
    return fail(errorf("parsing time {}: not an RFC 3339 date-time", quote(out.ExpiresAt)));
  }
  return {};
}

Status fromJSON(const json& j, SessionInfo& out) {
  JsonFields f(j, "SessionInfo");
  std::optional<Error> err;
  nested(f, "session", out.session, err);
  nested(f, "user", out.user, err);
  return finish(f, err);
}

Status fromJSON(const json& j, TallyCompany& out) {
  JsonFields f(j, "TallyCompany");
  f.str("id", out.ID);
  f.str("name", out.Name);
  f.str("role", out.Role);
  return f.status();
}

Status fromJSON(const json& j, DayCoverageCell& out) {
  JsonFields f(j, "DayCoverageCell");
  f.str("date", out.Date);
  f.integer("count", out.Count);
  return f.status();
}

Status fromJSON(const json& j, DayBookSyncState& out) {
  JsonFields f(j, "DayBookSyncState");
  f.str("lastSyncDate", out.LastSyncDate);
  f.integer("lastAlterId", out.LastAlterID);
  f.str("lastSyncSuccessfulAt", out.LastSyncSuccessfulAt);
  f.str("lastError", out.LastError);
  return f.status();
}

Status fromJSON(const json& j, DayBookRefetchRange& out) {
  JsonFields f(j, "DayBookRefetchRange");
  f.str("jobId", out.JobID);
  f.str("from", out.From);
  f.str("to", out.To);
  return f.status();
}

Status fromJSON(const json& j, DayBookCoverage& out) {
  JsonFields f(j, "DayBookCoverage");
  std::optional<Error> err;
  nested(f, "days", out.Days, err);
  if (const json* v = f.raw("syncState"); v != nullptr && !err) {
    DayBookSyncState st;
    if (auto r = fromJSON(*v, st); !r)
      err = r.error();
    else
      out.SyncState = std::move(st);
  }
  f.str("orgCreatedAt", out.OrgCreatedAt);
  f.str("orgName", out.OrgName);
  nested(f, "refetchRanges", out.RefetchRanges, err);
  bool receivables = false;
  if (f.raw("receivables") != nullptr) {
    f.boolean("receivables", receivables);
    out.Receivables = receivables;
  }
  return finish(f, err);
}

namespace {

template <class T>
json listJSON(const std::optional<std::vector<T>>& list) {
  if (!list) return nullptr;
  json a = json::array();
  for (const T& v : *list) a.push_back(v);
  return a;
}

}  // namespace

void to_json(json& j, const User& v) {
  j = json::object();
  j["id"] = v.ID;
  j["name"] = v.Name;
  j["email"] = v.Email;
  j["role"] = v.Role;
  j["organizationId"] = v.OrganizationID;
}

void to_json(json& j, const Session& v) {
  j = json::object();
  j["expiresAt"] = v.ExpiresAt;
  j["clientType"] = v.ClientType;
}

void to_json(json& j, const AuthStatus& v) {
  j = json::object();
  j["signedIn"] = v.SignedIn;
  j["email"] = v.Email;
  j["name"] = v.Name;
  j["role"] = v.Role;
}

void to_json(json& j, const TallyCompany& v) {
  j = json::object();
  j["id"] = v.ID;
  j["name"] = v.Name;
  j["role"] = v.Role;
}

void to_json(json& j, const ResolvedCompany& v) {
  j = json::object();
  j["companyId"] = v.CompanyID;
  j["companyName"] = v.CompanyName;
  j["created"] = v.Created;
}

void to_json(json& j, const DayCoverageCell& v) {
  j = json::object();
  j["date"] = v.Date;
  j["count"] = v.Count;
}

void to_json(json& j, const DayBookSyncState& v) {
  j = json::object();
  j["lastSyncDate"] = v.LastSyncDate;
  j["lastAlterId"] = v.LastAlterID;
  j["lastSyncSuccessfulAt"] = v.LastSyncSuccessfulAt;
  j["lastError"] = v.LastError;
}

void to_json(json& j, const DayBookRefetchRange& v) {
  j = json::object();
  j["jobId"] = v.JobID;
  j["from"] = v.From;
  j["to"] = v.To;
}

void to_json(json& j, const DayBookCoverage& v) {
  j = json::object();
  j["days"] = listJSON(v.Days);
  j["syncState"] = v.SyncState ? json(*v.SyncState) : json(nullptr);
  j["orgCreatedAt"] = v.OrgCreatedAt;
  j["orgName"] = v.OrgName;
  j["refetchRanges"] = listJSON(v.RefetchRanges);
  j["receivables"] = v.Receivables ? json(*v.Receivables) : json(nullptr);
}

}  // namespace tavrix::cloudapi

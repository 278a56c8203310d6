// Records exchanged with the Tavrix service and handed on to the page, and
// APIError, the payload of every non-success answer.
//
// Each record lists its documented keys once, in their documented order
// (fields(), see base/fields.h); the list drives both its decoder (fromJSON:
// case-insensitive keys, unknown keys ignored, absent keys and null leave the
// zero value, a value of the wrong type is an error) and its encoder
// (to_json). Lists the server left out stay absent and travel to the
// page as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace tavrix::cloudapi {

// Lists of records decode through the shared template beside ours.
using tavrix::fromJSON;

// A non-success HTTP answer. The error's text is Message alone.
struct APIError {
  int Status = 0;
  std::string Code;
  std::string Message;
};

// --- sign-in and session ---

struct User {
  std::string ID;
  std::string Name;
  std::string Email;
  std::string Role;
  std::string OrganizationID;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("id", r.ID);
    v("name", r.Name);
    v("email", r.Email);
    v("role", r.Role);
    v("organizationId", r.OrganizationID);
  }
};

struct Session {
  std::string ExpiresAt;  // RFC 3339, checked when decoded
  std::string ClientType;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("expiresAt", r.ExpiresAt);
    v("clientType", r.ClientType);
  }
};

struct SessionInfo {
  Session session;
  User user;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("session", r.session);
    v("user", r.user);
  }
};

struct AuthStatus {
  bool SignedIn = false;
  std::string Email;
  std::string Name;
  std::string Role;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("signedIn", r.SignedIn);
    v("email", r.Email);
    v("name", r.Name);
    v("role", r.Role);
  }
};

// --- companies and coverage ---

// Role "historical" marks a closed prior-year book.
struct TallyCompany {
  std::string ID;
  std::string Name;
  std::string Role;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("id", r.ID);
    v("name", r.Name);
    v("role", r.Role);
  }
};

struct ResolvedCompany {
  std::string CompanyID;
  std::string CompanyName;
  bool Created = false;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("companyId", r.CompanyID);
    v("companyName", r.CompanyName);
    v("created", r.Created);
  }
};

struct DayCoverageCell {
  std::string Date;  // yyyy-mm-dd
  int64_t Count = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("date", r.Date);
    v("count", r.Count);
  }
};

struct DayBookSyncState {
  std::string LastSyncDate;
  int64_t LastAlterID = 0;
  std::string LastSyncSuccessfulAt;
  std::string LastError;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("lastSyncDate", r.LastSyncDate);
    v("lastAlterId", r.LastAlterID);
    v("lastSyncSuccessfulAt", r.LastSyncSuccessfulAt);
    v("lastError", r.LastError);
  }
};

struct DayBookRefetchRange {
  std::string JobID;
  std::string From;
  std::string To;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("jobId", r.JobID);
    v("from", r.From);
    v("to", r.To);
  }
};

struct DayBookCoverage {
  std::optional<std::vector<DayCoverageCell>> Days;
  std::optional<DayBookSyncState> SyncState;  // absent before the first sync
  std::string OrgCreatedAt;
  std::string OrgName;
  std::optional<std::vector<DayBookRefetchRange>> RefetchRanges;
  std::optional<bool> Receivables;

  // Absent or null means the organisation wants the receivables pass.
  bool WantsReceivables() const { return Receivables.value_or(true); }
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("days", r.Days);
    v("syncState", r.SyncState);
    v("orgCreatedAt", r.OrgCreatedAt);
    v("orgName", r.OrgName);
    v("refetchRanges", r.RefetchRanges);
    v("receivables", r.Receivables);
  }
};

Status fromJSON(const json& j, User& out);
Status fromJSON(const json& j, Session& out);
Status fromJSON(const json& j, SessionInfo& out);
Status fromJSON(const json& j, TallyCompany& out);
Status fromJSON(const json& j, DayCoverageCell& out);
Status fromJSON(const json& j, DayBookSyncState& out);
Status fromJSON(const json& j, DayBookRefetchRange& out);
Status fromJSON(const json& j, DayBookCoverage& out);

void to_json(json& j, const User& v);
void to_json(json& j, const Session& v);
void to_json(json& j, const AuthStatus& v);
void to_json(json& j, const TallyCompany& v);
void to_json(json& j, const ResolvedCompany& v);
void to_json(json& j, const DayCoverageCell& v);
void to_json(json& j, const DayBookSyncState& v);
void to_json(json& j, const DayBookRefetchRange& v);
void to_json(json& j, const DayBookCoverage& v);

// True when s is an RFC 3339 date-time ("2024-03-31T18:05:09Z",
// "2024-03-31T18:05:09.123+05:30").
bool isRFC3339(std::string_view s);

}  // namespace tavrix::cloudapi

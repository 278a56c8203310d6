// Records exchanged with the Tavrix service and handed on to the page, and
// APIError, the payload of every non-success answer.
//
// Each record has one decoder (fromJSON: case-insensitive keys, unknown keys
// ignored, absent keys and null leave the zero value, a value of the wrong
// type is an error) and one encoder (to_json: the documented keys in their
// documented order). Lists the server left out stay absent and travel to the
// page as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tavrix::cloudapi {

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
};

struct Session {
  std::string ExpiresAt;  // RFC 3339, checked when decoded
  std::string ClientType;
};

struct SessionInfo {
  Session session;
  User user;
};

struct AuthStatus {
  bool SignedIn = false;
  std::string Email;
  std::string Name;
  std::string Role;
};

// --- companies and coverage ---

// Role "historical" marks a closed prior-year book.
struct TallyCompany {
  std::string ID;
  std::string Name;
  std::string Role;
};

struct ResolvedCompany {
  std::string CompanyID;
  std::string CompanyName;
  bool Created = false;
};

struct DayCoverageCell {
  std::string Date;  // yyyy-mm-dd
  int64_t Count = 0;
};

struct DayBookSyncState {
  std::string LastSyncDate;
  int64_t LastAlterID = 0;
  std::string LastSyncSuccessfulAt;
  std::string LastError;
};

struct DayBookRefetchRange {
  std::string JobID;
  std::string From;
  std::string To;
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
};

Status fromJSON(const json& j, User& out);
Status fromJSON(const json& j, Session& out);
Status fromJSON(const json& j, SessionInfo& out);
Status fromJSON(const json& j, TallyCompany& out);
Status fromJSON(const json& j, DayCoverageCell& out);
Status fromJSON(const json& j, DayBookSyncState& out);
Status fromJSON(const json& j, DayBookRefetchRange& out);
Status fromJSON(const json& j, DayBookCoverage& out);

// A JSON array of records; null leaves out unset.
template <class T>
Status fromJSON(const json& j, std::optional<std::vector<T>>& out) {
  if (j.is_null()) return {};
  if (!j.is_array())
    return fail(errorf("json: cannot unmarshal {} into value of type list", jsonKind(j)));
  std::vector<T> list;
  list.reserve(j.size());
  for (const json& item : j) {
    T v;
    if (auto st = fromJSON(item, v); !st) return st;
    list.push_back(std::move(v));
  }
  out = std::move(list);
  return {};
}

// Helpers of the record decoders.
namespace decode {

// Decodes the optional nested record under key into out, keeping the first
// error in err.
template <class T>
void nested(JsonFields& f, std::string_view key, T& out, std::optional<Error>& err) {
  if (err) return;
  if (const json* v = f.raw(key)) {
    if (auto st = fromJSON(*v, out); !st) err = st.error();
  }
}

// The record's first error: a field's own, else a nested record's.
inline Status finish(const JsonFields& f, const std::optional<Error>& err) {
  if (auto st = f.status(); !st) return st;
  if (err) return fail(*err);
  return {};
}

}  // namespace decode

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

// Tally companies of each organisation and what the service holds for them:
// voucher counts per day, the sync state, refetch requests and the
// receivables flag.
//
// Day counts live in coverage_days; the import side keeps them up to date
// as vouchers arrive (admins may also set them directly).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "sim/cloud/store.h"

namespace tavrix::cloudsim {

struct CompanyRow {
  std::string id, organizationId, name, role;
  std::optional<bool> receivables;  // null: not set, the agent's default applies
};

struct DayCount {
  std::string date;
  int64_t count = 0;
};

struct SyncStateRow {
  std::string lastSyncDate;
  int64_t lastAlterId = 0;
  std::string lastSyncSuccessfulAt, lastError;
};

struct RefetchRow {
  std::string id, from, to;
};

struct Coverage {
  std::vector<DayCount> days;
  std::optional<SyncStateRow> syncState;
  std::string orgCreatedAt, orgName;
  std::vector<RefetchRow> refetchRanges;  // requests not yet marked done
  std::optional<bool> receivables;
};

// In creation order.
Result<std::vector<CompanyRow>> listCompanies(Store& s, const std::string& orgId);
Result<CompanyRow> createCompany(Store& s, const std::string& orgId, const std::string& name,
                                 const std::string& role = "");
// Any organisation's company when orgId is empty (admin use).
Result<std::optional<CompanyRow>> findCompany(Store& s, const std::string& orgId,
                                              const std::string& id);

Status setCompanyRole(Store& s, const std::string& id, const std::string& role);
Status setReceivables(Store& s, const std::string& id, std::optional<bool> value);
// Replaces the day counts of a company; a count of 0 removes the day.
Status setDayCounts(Store& s, const std::string& id, const std::vector<DayCount>& days);
// Forgets a day's vouchers, so coverage shows it as a gap; how many went.
Result<int64_t> deleteDay(Store& s, const std::string& id, const std::string& date);
Status setSyncState(Store& s, const std::string& id, const std::optional<SyncStateRow>& state);
Result<RefetchRow> addRefetch(Store& s, const std::string& id, const std::string& from,
                              const std::string& to);

Result<Coverage> coverage(Store& s, const CompanyRow& company);

// The party names (lower-cased) a company keeps as a strict list, or
// nullopt when it knows every party.
std::optional<std::set<std::string>> strictParties(SQLite::Database& db,
                                                   const std::string& company);

}  // namespace tavrix::cloudsim

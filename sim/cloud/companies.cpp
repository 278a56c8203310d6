/*
 * Stores and reads the companies of an organisation and what is held for each: day counts, sync
 * state, refetch requests and the receivables flag. Each function runs its SQL inside Store::with
 * and hands a store failure back through its Result or Status. The setters and addRefetch write
 * separate tables or columns, and coverage() gathers them into one answer. Functions that touch
 * several rows or tables to make one change wrap them in a transaction.
 */
#include "sim/cloud/companies.h"

#include <functional>

#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

namespace {

// readCompany reads these columns by position, so the order here and the indexes there must change
// together. The trailing space lets a WHERE clause be appended.
const char* const kCompanyColumns =
    "SELECT id, organization_id, name, role, receivables FROM companies ";

CompanyRow readCompany(SQLite::Statement& q) {
  CompanyRow c{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
               q.getColumn(3).getString(), std::nullopt};
  // NULL stays nullopt, so "not set" remains distinct from an explicit false.
  if (!q.getColumn(4).isNull()) c.receivables = q.getColumn(4).getInt() != 0;
  return c;
}

// Runs one statement binding the company id last; fails when no row matched.
Status updateCompany(Store& s, const std::string& id, const char* sql,
                     const std::function<void(SQLite::Statement&)>& bind) {
  auto changed = s.with([&](SQLite::Database& db) {
    SQLite::Statement q(db, sql);
    bind(q);
    // For an UPDATE this is the number of rows matched.
    return q.exec();
  });
  if (!changed) return fail(changed.error());
  // SQLite also counts rows whose value did not change, so setting the same role twice succeeds
  // and zero really means an unknown id.
  if (*changed == 0) return fail(errorf("no company {}", id));
  return {};
}

}  // namespace

// An organisation without companies, or an unknown one, gives an empty list and not an error.
Result<std::vector<CompanyRow>> listCompanies(Store& s, const std::string& orgId) {
  return s.with([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        std::string(kCompanyColumns) + "WHERE organization_id = ? ORDER BY seq");
    q.bind(1, orgId);
    std::vector<CompanyRow> out;
    while (q.executeStep()) out.push_back(readCompany(q));
    return out;
  });
}

Result<CompanyRow> createCompany(Store& s, const std::string& orgId, const std::string& name,
                                 const std::string& role) {
  // Eight random bytes make 16 hex digits, so an id is 20 characters long with its prefix. The
  // name is kept exactly as given; nothing here trims it or compares it with other names.
  CompanyRow c{"cmp_" + randomHex(8), orgId, name, role, std::nullopt};
  auto st = s.with([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "INSERT INTO companies (id, organization_id, name, role, created_at) "
                        "VALUES (?, ?, ?, ?, ?)");
    q.bind(1, c.id);
    q.bind(2, orgId);
    q.bind(3, name);
    q.bind(4, role);
    q.bind(5, isoTime());
    q.exec();
  });
  if (!st) return fail(st.error());
  return c;
}

Result<std::optional<CompanyRow>> findCompany(Store& s, const std::string& orgId,
                                              const std::string& id) {
  // The return type is spelled out because the two returns below have different types, which a
  // lambda cannot deduce by itself.
  return s.with([&](SQLite::Database& db) -> std::optional<CompanyRow> {
    SQLite::Statement q(
        db, std::string(kCompanyColumns) + "WHERE id = ? AND (? = '' OR organization_id = ?)");
    // orgId is bound twice, once for the empty test and once for the match. A company of another
    // organisation matches neither and looks the same as an unknown id.
    q.bind(1, id);
    q.bind(2, orgId);
    q.bind(3, orgId);
    // Not found is a success holding nullopt; an error means that the store itself failed.
    if (!q.executeStep()) return std::nullopt;
    return readCompany(q);
  });
}

Status setCompanyRole(Store& s, const std::string& id, const std::string& role) {
  return updateCompany(s, id, "UPDATE companies SET role = ? WHERE id = ?",
                       [&](SQLite::Statement& q) {
                         q.bind(1, role);
                         q.bind(2, id);
                       });
}

Status setReceivables(Store& s, const std::string& id, std::optional<bool> value) {
  return updateCompany(s, id, "UPDATE companies SET receivables = ? WHERE id = ?",
                       [&](SQLite::Statement& q) {
                         // The one-argument bind in the else branch writes NULL, which returns the
                         // flag to "not set".
                         if (value)
                           q.bind(1, *value ? 1 : 0);
                         else
                           q.bind(1);
                         q.bind(2, id);
                       });
}

Status setDayCounts(Store& s, const std::string& id, const std::vector<DayCount>& days) {
  return s.with([&](SQLite::Database& db) {
    // The delete and the inserts form one change. If an insert throws, the transaction is rolled
    // back on destruction and the old counts remain.
    SQLite::Transaction tx(db);
    SQLite::Statement del(db, "DELETE FROM coverage_days WHERE company_id = ?");
    del.bind(1, id);
    del.exec();
    SQLite::Statement ins(
        db, "INSERT OR REPLACE INTO coverage_days (company_id, date, count) VALUES (?, ?, ?)");
    for (const DayCount& d : days) {
      // All old rows are already gone, so skipping a day is enough to remove it. For example,
      // counts of 2 for 2024-04-01 and 0 for 2024-04-02 leave only the first day.
      if (d.count <= 0) continue;
      ins.bind(1, id);
      ins.bind(2, d.date);
      ins.bind(3, d.count);
      ins.exec();
      // A statement that has run must be reset before new values can be bound for the next day.
      ins.reset();
    }
    tx.commit();
  });
}

Result<int64_t> deleteDay(Store& s, const std::string& id, const std::string& date) {
  return s.with([&](SQLite::Database& db) -> int64_t {
    // Vouchers and day count go together, so coverage never reports a day whose vouchers were
    // deleted.
    SQLite::Transaction tx(db);
    SQLite::Statement v(db, "DELETE FROM vouchers WHERE company_id = ? AND date = ?");
    v.bind(1, id);
    v.bind(2, date);
    // Counts vouchers only. A day whose count was set directly through setDayCounts can give 0
    // here and still disappear from coverage.
    int64_t n = v.exec();
    SQLite::Statement c(db, "DELETE FROM coverage_days WHERE company_id = ? AND date = ?");
    c.bind(1, id);
    c.bind(2, date);
    c.exec();
    tx.commit();
    return n;
  });
}

Status setSyncState(Store& s, const std::string& id, const std::optional<SyncStateRow>& state) {
  return s.with([&](SQLite::Database& db) {
    // No state means forgetting the row, after which coverage() reports no sync state at all.
    if (!state) {
      SQLite::Statement q(db, "DELETE FROM sync_states WHERE company_id = ?");
      q.bind(1, id);
      q.exec();
      return;
    }
    // The upsert keeps one row per company and overwrites all four values, so an earlier
    // last_error does not linger after a state with an empty one.
    SQLite::Statement q(
        db,
        "INSERT INTO sync_states (company_id, last_sync_date, last_alter_id, "
        "last_sync_successful_at, last_error) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (company_id) DO UPDATE SET last_sync_date = excluded.last_sync_date, "
        "last_alter_id = excluded.last_alter_id, "
        "last_sync_successful_at = excluded.last_sync_successful_at, "
        "last_error = excluded.last_error");
    q.bind(1, id);
    q.bind(2, state->lastSyncDate);
    q.bind(3, state->lastAlterId);
    q.bind(4, state->lastSyncSuccessfulAt);
    q.bind(5, state->lastError);
    q.exec();
  });
}

Result<RefetchRow> addRefetch(Store& s, const std::string& id, const std::string& from,
                              const std::string& to) {
  // The dates are stored as given, without checking their form or order. The insert leaves done_at
  // out, and coverage() lists requests for which it is NULL.
  RefetchRow r{"rf_" + randomHex(8), from, to};
  auto st = s.with([&](SQLite::Database& db) {
    SQLite::Statement q(
        db,
        "INSERT INTO refetch_requests (id, company_id, from_date, to_date) VALUES (?, ?, ?, ?)");
    q.bind(1, r.id);
    q.bind(2, id);
    q.bind(3, from);
    q.bind(4, to);
    q.exec();
  });
  if (!st) return fail(st.error());
  return r;
}

Result<Coverage> coverage(Store& s, const CompanyRow& company) {
  return s.with([&](SQLite::Database& db) {
    Coverage c;
    // Taken from the caller's row and not read again, so a CompanyRow fetched before
    // setReceivables gives the old flag.
    c.receivables = company.receivables;
    // Dates in yyyy-mm-dd form sort as text in calendar order.
    SQLite::Statement days(
        db, "SELECT date, count FROM coverage_days WHERE company_id = ? ORDER BY date");
    days.bind(1, company.id);
    while (days.executeStep())
      c.days.push_back({days.getColumn(0).getString(), days.getColumn(1).getInt64()});

    SQLite::Statement st(
        db,
        "SELECT last_sync_date, last_alter_id, last_sync_successful_at, last_error "
        "FROM sync_states WHERE company_id = ?");
    st.bind(1, company.id);
    if (st.executeStep()) {
      c.syncState = SyncStateRow{st.getColumn(0).getString(), st.getColumn(1).getInt64(),
                                 st.getColumn(2).getString(), st.getColumn(3).getString()};
    }

    SQLite::Statement org(db, "SELECT name, created_at FROM organizations WHERE id = ?");
    org.bind(1, company.organizationId);
    // If the organisation has no row, its name and date stay empty and the rest of the coverage is
    // still returned.
    if (org.executeStep()) {
      c.orgName = org.getColumn(0).getString();
      c.orgCreatedAt = org.getColumn(1).getString();
    }

    SQLite::Statement rf(db,
                         "SELECT id, from_date, to_date FROM refetch_requests "
                         "WHERE company_id = ? AND done_at IS NULL ORDER BY rowid");
    rf.bind(1, company.id);
    while (rf.executeStep()) {
      c.refetchRanges.push_back(
          {rf.getColumn(0).getString(), rf.getColumn(1).getString(), rf.getColumn(2).getString()});
    }
    return c;
  });
}

}  // namespace tavrix::cloudsim

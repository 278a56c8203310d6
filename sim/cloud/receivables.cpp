/*
 * Stores what Tally knows about a company's debtors in SQLite and computes the totals that show
 * whether the two sides agree. Groups say which ledgers are debtors, active ledgers decide which
 * bills are accepted, and ingestGroups compares the ledger sum with the Sundry Debtors balance.
 * Later uploads thus read tables that earlier ones filled: for collection "all", groups go before
 * ledgers, ledgers before bills, and groups again at the end to reconcile. Each ingest call runs
 * in one transaction, so a failure leaves the previous upload in place. Run reports have their own
 * table and take no part in the sums.
 */
#include "sim/cloud/receivables.h"

#include <map>
#include <set>

#include "base/text.h"
#include "sim/cloud/companies.h"

namespace tavrix::cloudsim {

namespace {

// Names are part of the primary keys, so INSERT OR REPLACE turns a repeated name into an update. A
// group's closing may be NULL, which keeps a missing balance apart from zero; ledgers and bills
// store 0 instead.
const char* const kReceivablesSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS recv_ledgers (
         company_id TEXT NOT NULL, name TEXT NOT NULL, parent TEXT NOT NULL, closing INTEGER NOT NULL,
         active INTEGER NOT NULL, PRIMARY KEY (company_id, name)))",
    R"(CREATE TABLE IF NOT EXISTS recv_bills (
         company_id TEXT NOT NULL, ledger TEXT NOT NULL, name TEXT NOT NULL, bill_date TEXT NOT NULL,
         due TEXT NOT NULL, closing INTEGER NOT NULL, advance INTEGER NOT NULL,
         PRIMARY KEY (company_id, ledger, name)))",
    R"(CREATE TABLE IF NOT EXISTS recv_groups (
         company_id TEXT NOT NULL, name TEXT NOT NULL, parent TEXT NOT NULL, closing INTEGER,
         PRIMARY KEY (company_id, name)))",
    R"(CREATE TABLE IF NOT EXISTS recv_run_reports (
         seq INTEGER PRIMARY KEY AUTOINCREMENT, company_id TEXT NOT NULL, run_id TEXT NOT NULL,
         phase TEXT NOT NULL, body TEXT NOT NULL, received_at TEXT NOT NULL))",
};

// A missing key and an empty value both come back as an empty string, so callers test for empty
// alone.
std::string get(const TallyObject& o, const std::string& key) {
  auto it = o.find(key);
  return it == o.end() ? std::string() : it->second;
}

// Falls back to the "@NAME" key when NAME is missing or empty; with neither, the name is empty.
std::string nameOf(const TallyObject& o) {
  std::string n = get(o, "NAME");
  return n.empty() ? get(o, "@NAME") : n;
}

// Names (lower case) of Sundry Debtors and the groups below it.
std::set<std::string> debtorGroups(SQLite::Database& db, const std::string& company) {
  // Maps a parent to its direct children, both in lower case, so the walk below ignores ASCII
  // case.
  std::multimap<std::string, std::string> children;
  SQLite::Statement q(db, "SELECT name, parent FROM recv_groups WHERE company_id = ?");
  q.bind(1, company);
  while (q.executeStep())
    children.emplace(toLowerASCII(q.getColumn(1).getString()),
                     toLowerASCII(q.getColumn(0).getString()));
  // The root is there from the start, so ledgers directly under Sundry Debtors count even before
  // any groups were uploaded.
  std::set<std::string> out{"sundry debtors"};
  std::vector<std::string> todo{"sundry debtors"};
  while (!todo.empty()) {
    std::string g = todo.back();
    todo.pop_back();
    auto [a, b] = children.equal_range(g);
    for (auto it = a; it != b; ++it) {
      // insert tells whether the group is new. Queueing new ones alone ends the walk even when the
      // parents form a loop.
      if (out.insert(it->second).second) todo.push_back(it->second);
    }
  }
  return out;
}

// Runs a query with one company placeholder and one integer result. The callers' coalesce turns
// the NULL sum of no rows into 0.
int64_t sum(SQLite::Database& db, const std::string& sql, const std::string& company) {
  SQLite::Statement q(db, sql);
  q.bind(1, company);
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

}  // namespace

// An empty optional means the company is not in strict mode and any party matches. An empty set
// means strict mode with no parties, where no ledger matches, so callers must keep the two apart.
std::optional<std::set<std::string>> strictParties(SQLite::Database& db,
                                                   const std::string& company) {
  SQLite::Statement m(db, "SELECT strict FROM company_party_modes WHERE company_id = ?");
  m.bind(1, company);
  if (!m.executeStep() || m.getColumn(0).getInt() == 0) return std::nullopt;
  std::set<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM company_parties WHERE company_id = ?");
  q.bind(1, company);
  while (q.executeStep()) names.insert(toLowerASCII(q.getColumn(0).getString()));
  return names;
}

Receivables::Receivables(Store& store) : store_(store) {
  (void)store_.with([](SQLite::Database& db) {
    // IF NOT EXISTS keeps the rows of a database that is opened again.
    for (const char* stmt : kReceivablesSchema) db.exec(stmt);
  });
}

// Upserts the ledgers of one upload, deactivates active ones that did not come, and sums what is
// left. The upload is taken as the full list: an empty one deactivates all ledgers of the company.
Result<json> Receivables::ingestLedgers(const std::string& company, const std::string& collection,
                                        const std::vector<TallyObject>& ledgers) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Transaction tx(db);
    std::set<std::string> groups = debtorGroups(db, company);
    auto strict = strictParties(db, company);
    int64_t total = 0;
    int64_t matched = 0;
    int64_t skipped = 0;
    int64_t emptyBalance = 0;
    json unmapped = json::array();
    json emptyNames = json::array();
    std::set<std::string> seen;
    SQLite::Statement put(
        db,
        "INSERT OR REPLACE INTO recv_ledgers (company_id, name, parent, closing, active) "
        "VALUES (?, ?, ?, ?, 1)");
    for (const TallyObject& l : ledgers) {
      // Skipped ledgers count too, so total equals skippedNonDebtor plus matched plus unmapped.
      total++;
      std::string name = nameOf(l);
      std::string parent = get(l, "PARENT");
      // A skipped ledger does not reach seen, so one that moved out of the debtor groups since the
      // last upload is deactivated below.
      if (collection == "all" && !groups.contains(toLowerASCII(parent))) {
        skipped++;
        continue;
      }
      auto closing = parseAmount(get(l, "CLOSINGBALANCE"));
      // A ledger without a usable balance is reported by name, but it is still stored, with 0, and
      // stays active.
      if (!closing) {
        emptyBalance++;
        emptyNames.push_back(name);
      }
      // Strict mode affects the counts alone: an unmapped ledger is still stored and still part of
      // arTotal.
      if (!strict || strict->contains(toLowerASCII(name)))
        matched++;
      else
        unmapped.push_back(name);
      put.bind(1, company);
      put.bind(2, name);
      put.bind(3, parent);
      put.bind(4, closing.value_or(0));
      put.exec();
      put.reset();
      seen.insert(name);
    }
    // Ledgers that no longer come from Tally are deactivated.
    int64_t deactivated = 0;
    SQLite::Statement active(db,
                             "SELECT name FROM recv_ledgers WHERE company_id = ? AND active = 1");
    active.bind(1, company);
    // Names are collected first and updated afterwards, so the SELECT does not step through rows
    // that change under it.
    std::vector<std::string> gone;
    while (active.executeStep()) {
      std::string n = active.getColumn(0).getString();
      // The comparison is exact, like the primary key: when "Shop" comes back as "SHOP", a new row
      // is added and the old one goes inactive.
      if (!seen.contains(n)) gone.push_back(n);
    }
    SQLite::Statement off(db,
                          "UPDATE recv_ledgers SET active = 0 WHERE company_id = ? AND name = ?");
    for (const std::string& n : gone) {
      off.bind(1, company);
      off.bind(2, n);
      off.exec();
      off.reset();
      deactivated++;
    }
    // Read before the commit on the same connection, so the sum sees the rows just written.
    // Balances of -200.00, -100.00 and an empty one give 300.00.
    int64_t ar = -sum(
        db,
        "SELECT coalesce(sum(closing), 0) FROM recv_ledgers WHERE company_id = ? AND active = 1",
        company);
    tx.commit();
    return json{{"total", total},
                {"matched", matched},
                {"unmapped", static_cast<int64_t>(unmapped.size())},
                {"unmappedNames", unmapped},
                {"arTotal", formatAmount(ar)},
                {"skippedNonDebtor", skipped},
                {"deactivated", deactivated},
                {"emptyBalance", emptyBalance},
                {"emptyBalanceNames", emptyNames}};
  });
}

// Replaces all bills of the company. Bills are accepted for active ledgers only, so the ledgers of
// a run must be stored first, or their bills end up under unmatchedLedgers.
Result<json> Receivables::ingestBills(const std::string& company,
                                      const std::vector<TallyObject>& bills) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Transaction tx(db);
    std::set<std::string> ledgers;
    SQLite::Statement lq(db, "SELECT name FROM recv_ledgers WHERE company_id = ? AND active = 1");
    lq.bind(1, company);
    while (lq.executeStep()) ledgers.insert(lq.getColumn(0).getString());

    // Keys of the old bills, read before the DELETE so that the removed ones can be counted.
    std::set<std::pair<std::string, std::string>> before;
    SQLite::Statement bq(db, "SELECT ledger, name FROM recv_bills WHERE company_id = ?");
    bq.bind(1, company);
    while (bq.executeStep())
      before.emplace(bq.getColumn(0).getString(), bq.getColumn(1).getString());
    SQLite::Statement clear(db, "DELETE FROM recv_bills WHERE company_id = ?");
    clear.bind(1, company);
    clear.exec();

    int64_t total = 0;
    int64_t inserted = 0;
    int64_t advance = 0;
    int64_t noDue = 0;
    std::set<std::string> unmatched;
    std::set<std::pair<std::string, std::string>> now;
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO recv_bills (company_id, ledger, name, bill_date, "
                          "due, closing, advance) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const TallyObject& b : bills) {
      total++;
      std::string ledger = get(b, "PARENT");
      std::string name = nameOf(b);
      std::string due = get(b, "BILLCREDITPERIOD");
      int64_t closing = parseAmount(get(b, "CLOSINGBALANCE")).value_or(0);
      // A positive closing is a credit, so the bill is an advance even without the flag: 50.00 is
      // one, -250.00 without the flag is not.
      bool adv = get(b, "ISADVANCE") == "Yes" || closing > 0;
      // The advance and due date counts come before the ledger check, so they include bills that
      // are not stored.
      if (adv) advance++;
      if (due.empty()) noDue++;
      // An exact match, unlike group and party names, which ignore case.
      if (!ledgers.contains(ledger)) {
        unmatched.insert(ledger);
        continue;
      }
      put.bind(1, company);
      put.bind(2, ledger);
      put.bind(3, name);
      put.bind(4, get(b, "BILLDATE"));
      put.bind(5, due);
      put.bind(6, closing);
      put.bind(7, adv ? 1 : 0);
      put.exec();
      put.reset();
      // Counts writes: the same ledger and name sent twice adds 2 here but leaves one row.
      inserted++;
      now.emplace(ledger, name);
    }
    int64_t removed = 0;
    // A bill that came again also counts as removed when its ledger is no longer active, since it
    // was not stored.
    for (const auto& k : before) removed += now.contains(k) ? 0 : 1;
    // Advances are left out, not netted: -250.00, -100.00 and an advance of 50.00 give 350.00.
    int64_t outstanding = -sum(
        db, "SELECT coalesce(sum(closing), 0) FROM recv_bills WHERE company_id = ? AND advance = 0",
        company);
    tx.commit();
    return json{
        {"total", total},
        {"inserted", inserted},
        {"removed", removed},
        {"unmatchedLedgers", json(std::vector<std::string>(unmatched.begin(), unmatched.end()))},
        {"outstandingTotal", formatAmount(outstanding)},
        {"advanceCount", advance},
        {"withoutDueDate", noDue}};
  });
}

// Replaces the group tree that debtorGroups walks, then compares the active ledgers with Tally's
// own balance. It changes no ledger or bill, so it can run before them, with an unverified answer,
// and again after them.
Result<json> Receivables::ingestGroups(const std::string& company,
                                       const std::vector<TallyObject>& groups) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Transaction tx(db);
    SQLite::Statement clear(db, "DELETE FROM recv_groups WHERE company_id = ?");
    clear.bind(1, company);
    clear.exec();
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO recv_groups (company_id, name, parent, closing) "
                          "VALUES (?, ?, ?, ?)");
    // Stays empty when the group is missing or has no usable balance, which is not the same as a
    // total of zero.
    std::optional<int64_t> tallyTotal;
    for (const TallyObject& g : groups) {
      std::string name = nameOf(g);
      auto closing = parseAmount(get(g, "CLOSINGBALANCE"));
      if (equalFold(name, "Sundry Debtors") && closing) tallyTotal = -*closing;
      put.bind(1, company);
      put.bind(2, name);
      put.bind(3, get(g, "PARENT"));
      // The bind without a value sets NULL. reset keeps earlier bindings, so without it this group
      // would take the balance of the one before.
      if (closing)
        put.bind(4, *closing);
      else
        put.bind(4);
      put.exec();
      put.reset();
    }
    int64_t ledgers =
        sum(db, "SELECT count(*) FROM recv_ledgers WHERE company_id = ? AND active = 1", company);
    int64_t netAr = -sum(
        db,
        "SELECT coalesce(sum(closing), 0) FROM recv_ledgers WHERE company_id = ? AND active = 1",
        company);
    int64_t outstanding = -sum(
        db, "SELECT coalesce(sum(closing), 0) FROM recv_bills WHERE company_id = ? AND advance = 0",
        company);
    // Not negated, because credits are already positive.
    int64_t credit = sum(
        db, "SELECT coalesce(sum(closing), 0) FROM recv_bills WHERE company_id = ? AND advance = 1",
        company);
    tx.commit();
    // With no active ledgers netAr is 0, and comparing that with Tally would prove nothing.
    bool unverified = !tallyTotal || ledgers == 0;
    json out = json::object();
    out["netAr"] = formatAmount(netAr);
    out["tallyGroupTotal"] = tallyTotal ? json(formatAmount(*tallyTotal)) : json(nullptr);
    // Ledgers minus Tally: 300.00 against 310.00 gives -10.00.
    out["variance"] = tallyTotal ? json(formatAmount(netAr - *tallyTotal)) : json(nullptr);
    out["outstandingTotal"] = formatAmount(outstanding);
    out["unallocatedCredit"] = formatAmount(credit);
    // unverified is tested first, so an empty tallyTotal is not dereferenced. The amounts are
    // integers, so the comparison is exact.
    out["ok"] = !unverified && netAr == *tallyTotal;
    out["unverified"] = unverified;
    return out;
  });
}

// Adds a row per call, so the reports for the phases of one run stand side by side. runId and
// phase are copied into columns, empty when absent; the body keeps the whole report.
Status Receivables::saveReport(const std::string& company, const json& report) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement ins(
        db,
        "INSERT INTO recv_run_reports (company_id, run_id, phase, body, received_at) "
        "VALUES (?, ?, ?, ?, ?)");
    ins.bind(1, company);
    ins.bind(2, report.value("runId", ""));
    ins.bind(3, report.value("phase", ""));
    ins.bind(4, marshalJSON(report));
    ins.bind(5, isoTime());
    ins.exec();
  });
}

Result<json> Receivables::reports(const std::string& company) {
  return store_.with([&](SQLite::Database& db) {
    std::string sql = "SELECT body, received_at FROM recv_run_reports";
    // The placeholder and its bind below depend on the same test and must change together.
    if (!company.empty()) sql += " WHERE company_id = ?";
    sql += " ORDER BY seq";
    SQLite::Statement q(db, sql);
    if (!company.empty()) q.bind(1, company);
    json out = json::array();
    while (q.executeStep()) {
      auto j = parseJSON(q.getColumn(0).getString());
      // A stored body that does not parse is left out, so it does not fail the whole list.
      if (!j) continue;
      (*j)["receivedAt"] = q.getColumn(1).getString();
      out.push_back(std::move(*j));
    }
    return out;
  });
}

}  // namespace tavrix::cloudsim

/*
 * Turns uploaded Day Book XML into stored vouchers and keeps each import as a job whose whole
 * state is a JSON body in SQLite. An upload passes through feed and finish of UploadReader, then
 * accept writes a job row and queues the vouchers in memory for the single worker thread. The
 * worker writes them batch by batch, and after each batch saves the body first and publishes a new
 * version second, so a reader woken by waitChange finds the new state. The mutex mu_ guards the
 * queue, versions, worker settings and faults, while one condition variable wakes both the worker
 * and the waiting readers. The remaining methods read or adjust the stored jobs, party lists and
 * fault settings.
 */
#include "sim/cloud/imports.h"

#include <set>
#include <unordered_map>

#include "base/text.h"
#include "sim/cloud/companies.h"
#include "sim/cloud/crypto.h"

namespace tavrix::cloudsim {

namespace {

// Vouchers per transaction and per progress step. A larger value means fewer commits, but coarser
// progress and more work rolled back when a batch fails.
constexpr size_t kBatch = 1000;

// Run in order by the constructor at every start, so each statement must tolerate existing tables,
// and the index must follow its table. In import_jobs the status column repeats the status inside
// body so that queries can filter without parsing JSON; save keeps the two equal.
const char* const kImportSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS import_jobs (
         seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, organization_id TEXT NOT NULL,
         company_id TEXT NOT NULL, status TEXT NOT NULL, content_hash TEXT NOT NULL, body TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS vouchers (
         company_id TEXT NOT NULL, guid TEXT NOT NULL, alter_id INTEGER NOT NULL, date TEXT NOT NULL,
         voucher_type TEXT NOT NULL, voucher_number TEXT NOT NULL, party TEXT NOT NULL,
         PRIMARY KEY (company_id, guid)))",
    // Coverage recounts a day after each import: without this, every
    // recount reads the whole company.
    R"(CREATE INDEX IF NOT EXISTS vouchers_by_day ON vouchers (company_id, date))",
    R"(CREATE TABLE IF NOT EXISTS import_report_rows (
         job_id TEXT NOT NULL, seq INTEGER NOT NULL, date TEXT NOT NULL, voucher_type TEXT NOT NULL,
         voucher_number TEXT NOT NULL, party TEXT NOT NULL, guid TEXT NOT NULL, outcome TEXT NOT NULL,
         PRIMARY KEY (job_id, seq)))",
    R"(CREATE TABLE IF NOT EXISTS company_parties (
         company_id TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY (company_id, name)))",
    R"(CREATE TABLE IF NOT EXISTS company_party_modes (company_id TEXT PRIMARY KEY, strict INTEGER NOT NULL))",
};

// The voucher types the service imports, and who their party is.
const std::map<std::string, std::string> kImported = {
    {"Sales", "customer"},    {"Receipt", "customer"}, {"Credit Note", "customer"},
    {"Purchase", "supplier"}, {"Payment", "supplier"}, {"Debit Note", "supplier"},
};

// The body a job starts with. totalParsed is fixed here, the counters are overwritten by process
// after each batch, and summary stays null until the job is done.
json newJob(const std::string& id, const Imports::NewUpload& u) {
  std::string now = isoTime();
  return json{{"id", id},
              {"tallyCompanyId", u.companyId},
              {"fileName", u.fileName},
              {"status", "pending"},
              {"totalParsed", static_cast<int64_t>(u.vouchers.size())},
              {"processed", 0},
              {"created", 0},
              {"updated", 0},
              {"skippedNoParty", 0},
              {"skippedUnchanged", 0},
              {"skippedOtherTypes", 0},
              {"error", ""},
              {"flagged", false},
              {"source", u.source},
              {"syncRunId", u.runId},
              {"summary", nullptr},
              {"createdAt", now},
              {"updatedAt", now}};
}

// A CSV field: quoted when needed; text that a spreadsheet would run as a
// formula is defused.
std::string csvField(const std::string& s, bool text = true) {
  std::string v = s;
  // The apostrophe goes on before the quoting below, so that it lands inside the quotes: =A1,B1
  // becomes '=A1,B1 and then "'=A1,B1".
  if (text && !v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@')) v = "'" + v;
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    // A quote inside a quoted field is written twice: a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Widens the range to take in date; an empty bound means nothing was seen yet. Dates compare as
// text, which matches calendar order only for fixed-width, year-first dates. With 2024-04-03 to
// 2024-04-05, the date 2024-04-01 moves only "from".
void minMax(json& range, const std::string& date) {
  std::string from = range["from"].get<std::string>();
  std::string to = range["to"].get<std::string>();
  if (from.empty() || date < from) range["from"] = date;
  if (to.empty() || date > to) range["to"] = date;
}

// One unknown party over a whole job: the details come from the first voucher that names it, count
// from all of them.
struct MissingParty {
  std::string name, partyType, state, gstin, gstRegistrationType;
  int64_t count = 0;
};

// "daybook-2024-04-01-2024-04-30.xml" -> "2024-04-30"; empty otherwise.
std::string rangeEndFromFileName(const std::string& name) {
  // The length is 8 for the prefix, 10 for each date, 1 for the dash between them and 4 for the
  // extension: 33. Testing it first keeps the substr calls in range; the second date starts at 8 +
  // 10 + 1 = 19.
  if (name.size() != 33 || !hasPrefix(name, "daybook-") || name.substr(29) != ".xml") return {};
  std::string to = name.substr(19, 10);
  return to[4] == '-' && to[7] == '-' ? to : "";
}

}  // namespace

// The parser is built on reader_, so reader_ must stay declared before parser_ in the class:
// members are constructed in that order and destroyed in reverse.
UploadReader::UploadReader(int64_t maxBytes) : maxBytes_(maxBytes), parser_(reader_) {}

UploadReader::~UploadReader() = default;

bool UploadReader::feed(const char* data, size_t n) {
  // Counted before the limit test, so the chunk that crosses the limit is itself neither hashed
  // nor parsed. With a limit of 100, chunks of 60 and 60 bring the count to 120 and the second is
  // dropped.
  bytes_ += static_cast<int64_t>(n);
  // Past the limit or after an error, the rest is only drained.
  if (tooLarge() || err_) return true;
  sha_.update(std::span<const char>(data, n));
  if (auto st = parser_.feed(std::string_view(data, n)); !st) err_ = st.error();
  return true;
}

// Call once, after the last feed; hash() is empty until this succeeds. Size is tested first
// because feed stops parsing beyond the limit, and the cut-off XML would otherwise be reported as
// malformed. Parser errors come next, then problems the reader found in well-formed XML.
Status UploadReader::finish() {
  if (tooLarge())
    return fail(errorf("the file is larger than the {} bytes this server accepts", maxBytes_));
  if (!err_) {
    if (auto st = parser_.finish(); !st) err_ = st.error();
  }
  if (err_) return fail(wrap("invalid Day Book XML", *err_));
  if (!reader_.problem.empty())
    return fail(wrap("invalid Day Book XML", Error::make(reader_.problem)));
  hash_ = sha_.hexDigest();
  return {};
}

// The order matters: tables first, then the repair of unfinished jobs, then the worker. If jobs
// could be accepted or run before the repair, it would mark live ones as failed.
Imports::Imports(Store& store) : store_(store) {
  auto st = store_.with([](SQLite::Database& db) {
    for (const char* stmt : kImportSchema) db.exec(stmt);
  });
  (void)st;
  // Jobs cut short by a restart cannot finish: their files are gone.
  auto stale = store_.with([](SQLite::Database& db) {
    // The bodies are collected first and saved after the query has ended, because save goes
    // through store_.with itself.
    std::vector<std::string> bodies;
    SQLite::Statement q(db, "SELECT body FROM import_jobs WHERE status NOT IN ('done', 'failed')");
    while (q.executeStep()) bodies.push_back(q.getColumn(0).getString());
    return bodies;
  });
  if (stale) {
    for (const std::string& b : *stale) {
      auto j = parseJSON(b);
      if (!j) continue;
      (*j)["status"] = "failed";
      (*j)["error"] = "the import was interrupted by a server restart";
      (void)save(*j);
    }
  }
  // Started last, since run uses the other members at once. worker_ is also the last member of the
  // class, so the others already exist.
  worker_ = std::thread([this] { run(); });
}

// The flag is set under mu_ so that a thread about to sleep cannot miss it. The join waits for a
// running job to end, batch delays included; jobs still queued keep the status pending, and the
// next start marks them failed.
Imports::~Imports() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

// Writes the status column and the body in one update, because accept, list and the constructor
// filter on the column while readers get the body. It only updates an existing row and does not
// wake anyone; callers follow it with publish where readers should notice.
Status Imports::save(const json& job) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement up(db, "UPDATE import_jobs SET status = ?, body = ? WHERE id = ?");
    up.bind(1, job["status"].get<std::string>());
    up.bind(2, marshalJSON(job));
    up.bind(3, job["id"].get<std::string>());
    up.exec();
  });
}

// Call after save, so that woken readers find the new body. All waiters are notified because the
// worker shares cv_ with the readers, and waking just one could pick a thread whose condition does
// not hold.
void Imports::publish(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    versions_[id]++;
  }
  cv_.notify_all();
}

// An id not seen before gets an entry at 0, so a reader may ask before the first publish.
uint64_t Imports::version(const std::string& id) {
  std::lock_guard lock(mu_);
  return versions_[id];
}

// Read version first, then the job, then wait with that version. The condition is tested before
// sleeping, so a change in between is not lost: with seen at 3 and the counter already at 4, this
// returns at once. A timeout and a shutdown return the same way as a change, so the caller has to
// look again.
void Imports::waitChange(const std::string& id, uint64_t seen, std::chrono::milliseconds max) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, max, [&] { return stopping_ || versions_[id] != seen; });
}

// Answers without waiting for the import, and queues the job even while the worker is offline;
// workerOnline tells the caller so.
Result<json> Imports::accept(NewUpload u) {
  bool online = workerOnline();
  if (!u.force) {
    // The same bytes for the same company: point at the job that has them.
    auto prior = store_.with(
        [&](SQLite::Database& db) -> std::optional<std::pair<std::string, std::string>> {
          // Failed jobs are left out so that the same file can be sent again after a failure.
          // Pending and running ones do match, and are then reported as reused but not yet
          // imported.
          SQLite::Statement q(
              db,
              "SELECT id, status FROM import_jobs WHERE company_id = ? AND content_hash = ? "
              "AND status != 'failed' ORDER BY seq DESC LIMIT 1");
          q.bind(1, u.companyId);
          q.bind(2, u.hash);
          if (!q.executeStep()) return std::nullopt;
          return std::pair{q.getColumn(0).getString(), q.getColumn(1).getString()};
        });
    if (!prior) return fail(prior.error());
    // The outer result holds a store error, the inner optional says whether a matching job exists.
    if (*prior) {
      return json{{"jobId", (*prior)->first},
                  {"status", (*prior)->second},
                  {"reused", true},
                  {"alreadyImported", (*prior)->second == "done"},
                  {"workerOnline", online}};
    }
  }
  std::string id = "imp_" + randomHex(8);
  // Must come before the vouchers are moved into the queue, because the body takes its total from
  // their number.
  json job = newJob(id, u);
  auto st = store_.with([&](SQLite::Database& db) {
    SQLite::Statement ins(
        db,
        "INSERT INTO import_jobs (id, organization_id, company_id, status, content_hash, body) "
        "VALUES (?, ?, ?, 'pending', ?, ?)");
    ins.bind(1, id);
    ins.bind(2, u.organizationId);
    ins.bind(3, u.companyId);
    ins.bind(4, u.hash);
    ins.bind(5, marshalJSON(job));
    ins.exec();
  });
  if (!st) return fail(st.error());
  {
    std::lock_guard lock(mu_);
    // Queued only after the row is stored, since process reads the job back by id. The vouchers
    // themselves live only in this queue.
    queue_.push_back({id, std::move(u.vouchers)});
  }
  cv_.notify_all();
  return json{{"jobId", id},
              {"status", "pending"},
              {"reused", false},
              {"alreadyImported", false},
              {"workerOnline", online}};
}

// Takes jobs one at a time in the order they were accepted. The lock is released before process
// runs, because process locks mu_ again through faults and publish, and a std::mutex cannot be
// taken twice by one thread.
void Imports::run() {
  for (;;) {
    Pending p;
    {
      std::unique_lock lock(mu_);
      // While offline the queue only grows; setWorker wakes this wait. Stopping wins over jobs
      // still queued.
      cv_.wait(lock, [&] { return stopping_ || (online_ && !queue_.empty()); });
      if (stopping_) return;
      p = std::move(queue_.front());
      queue_.pop_front();
    }
    (void)process(p);
  }
}

// Carries one job from pending to done or failed. Each batch commits by itself, so a failure keeps
// the batches before it: if the second batch of 2500 vouchers fails, 1000 stay stored, and a new
// upload of the file counts those as unchanged. Coverage and sync state follow only after the last
// batch.
Status Imports::process(Pending& p) {
  auto body = store_.with([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT body FROM import_jobs WHERE id = ?");
    q.bind(1, p.id);
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  });
  if (!body) return fail(body.error());
  auto parsed = parseJSON(*body);
  if (!parsed) return fail(parsed.error());
  json job = std::move(*parsed);
  std::string company = job["tallyCompanyId"].get<std::string>();

  // Ends the job with the counters of the last saved batch still in its body. It publishes even
  // when the save fails, so waiting readers wake up.
  auto failJob = [&](const std::string& why) -> Status {
    job["status"] = "failed";
    job["error"] = why;
    job["updatedAt"] = isoTime();
    auto st = save(job);
    publish(p.id);
    return st;
  };
  // Read once per job, so changing the fault later does not touch a job already running.
  if (faults().failJobs) return failJob("simulated import failure");

  // Parties the company knows: all of them unless it keeps a strict list.
  auto known = store_.with([&](SQLite::Database& db) { return strictParties(db, company); });
  if (!known) return failJob(known.error().text());

  // Set in memory only; readers see it with the save after the first batch. A job without vouchers
  // goes straight from pending to done.
  job["status"] = "importing";
  json summary = {{"byType", json::object()},
                  {"dateRange", {{"from", ""}, {"to", ""}}},
                  {"noPartyDateRange", {{"from", ""}, {"to", ""}}},
                  {"cancelledSkipped", 0},
                  {"missingParties", json::array()}};
  // The lower-case key makes ACME and Acme one party, shown with the spelling met first.
  std::map<std::string, MissingParty> missing;  // by lower-case name
  std::set<std::string> touchedDates;
  int64_t maxAlter = 0;
  // Cancelled vouchers have no slot here and are counted in the summary, so these five plus
  // cancelledSkipped add up to the vouchers processed.
  int64_t counts[5] = {0, 0, 0, 0, 0};  // created, updated, unchanged, noParty, otherTypes
  int batchDelay = 0;
  {
    // Copied once: a new delay applies from the next job, and switching the worker offline does
    // not pause this one.
    std::lock_guard lock(mu_);
    batchDelay = batchDelayMs_;
  }

  for (size_t start = 0; start < p.vouchers.size(); start += kBatch) {
    // 2500 vouchers give the ranges 0 to 1000, 1000 to 2000 and 2000 to 2500, with end exclusive.
    size_t end = std::min(p.vouchers.size(), start + kBatch);
    auto st = store_.with([&](SQLite::Database& db) {
      // Vouchers and their report rows commit together; leaving this block by an exception rolls
      // both back.
      SQLite::Transaction tx(db);
      // The three statements are prepared once per batch and reused. SQLite refuses new bindings
      // on a statement that has been stepped and not reset, hence the reset after each use.
      SQLite::Statement find(
          db, "SELECT alter_id, date FROM vouchers WHERE company_id = ? AND guid = ?");
      SQLite::Statement put(
          db,
          "INSERT INTO vouchers (company_id, guid, alter_id, date, voucher_type, voucher_number, "
          "party) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (company_id, guid) DO UPDATE SET "
          "alter_id = excluded.alter_id, date = excluded.date, voucher_type = "
          "excluded.voucher_type, "
          "voucher_number = excluded.voucher_number, party = excluded.party");
      SQLite::Statement row(
          db,
          "INSERT INTO import_report_rows (job_id, seq, date, voucher_type, voucher_number, party, "
          "guid, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
      for (size_t i = start; i < end; i++) {
        const Voucher& v = p.vouchers[i];
        std::string outcome;
        json& byType = summary["byType"];
        // The type tally and dateRange take in every voucher of the batch, the skipped ones too.
        byType[v.type] = (byType.contains(v.type) ? byType[v.type].get<int64_t>() : 0) + 1;
        minMax(summary["dateRange"], v.date);
        auto kind = kImported.find(v.type);
        // The order of the tests decides the outcome: a cancelled voucher of another type counts
        // as other type, and a cancelled sale with an unknown party counts as cancelled and adds
        // no missing party. A voucher without a party passes even under a strict list.
        if (kind == kImported.end()) {
          counts[4]++;
          outcome = "skipped: other voucher type";
        } else if (v.cancelled) {
          summary["cancelledSkipped"] = summary["cancelledSkipped"].get<int64_t>() + 1;
          outcome = "skipped: cancelled";
        } else if (!v.party.empty() && *known && !(*known)->contains(toLowerASCII(v.party))) {
          counts[3]++;
          outcome = "skipped: party not found";
          minMax(summary["noPartyDateRange"], v.date);
          MissingParty& mp = missing[toLowerASCII(v.party)];
          // The map has just made an entry with count 0, so the details are filled in once and the
          // increment below counts this voucher as well.
          if (mp.count == 0)
            mp = {v.party, kind->second, v.state, v.partyGstin, v.gstRegistrationType, 0};
          mp.count++;
        } else {
          find.bind(1, company);
          find.bind(2, v.guid);
          std::optional<int64_t> had;
          if (find.executeStep()) {
            had = find.getColumn(0).getInt64();
            // Recorded before the AlterId is compared, so an unchanged voucher also gets its day
            // recounted. That brings in days an earlier job stored but failed to count.
            touchedDates.insert(
                find.getColumn(1).getString());  // a voucher may move to another day
          }
          find.reset();
          // Any difference rewrites the voucher, a lower AlterId included.
          if (had && *had == v.alterId) {
            counts[2]++;
            outcome = "unchanged";
          } else {
            put.bind(1, company);
            put.bind(2, v.guid);
            put.bind(3, v.alterId);
            put.bind(4, v.date);
            put.bind(5, v.type);
            put.bind(6, v.number);
            put.bind(7, v.party);
            put.exec();
            put.reset();
            // Must use had as it was before the write: without a stored row slot 0 (created) goes
            // up, otherwise slot 1 (updated).
            counts[had ? 1 : 0]++;
            outcome = had ? "updated" : "created";
            touchedDates.insert(v.date);
          }
          // Unchanged vouchers count here too, skipped ones do not.
          maxAlter = std::max(maxAlter, v.alterId);
        }
        row.bind(1, p.id);
        // The position in the whole file, starting at 1, not in the batch: index 1000, the first
        // of the second batch, becomes 1001. The report CSV is sorted by it.
        row.bind(2, static_cast<int64_t>(i + 1));
        row.bind(3, v.date);
        row.bind(4, v.type);
        row.bind(5, v.number);
        row.bind(6, v.party);
        row.bind(7, v.guid);
        row.bind(8, outcome);
        row.exec();
        row.reset();
      }
      tx.commit();
    });
    if (!st) return failJob(st.error().text());
    // The counters enter the job only after the commit, so the progress shown never runs ahead of
    // what is stored.
    job["processed"] = static_cast<int64_t>(end);
    job["created"] = counts[0];
    job["updated"] = counts[1];
    job["skippedUnchanged"] = counts[2];
    job["skippedNoParty"] = counts[3];
    job["skippedOtherTypes"] = counts[4];
    job["updatedAt"] = isoTime();
    if (auto s2 = save(job); !s2) return failJob(s2.error().text());
    publish(p.id);
    // Sleeps outside the transaction and without mu_, so uploads and readers carry on meanwhile.
    if (batchDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(batchDelay));
  }

  for (const auto& [key, mp] : missing) {
    summary["missingParties"].push_back({{"name", mp.name},
                                         {"partyType", mp.partyType},
                                         {"state", mp.state},
                                         {"gstin", mp.gstin},
                                         {"gstRegistrationType", mp.gstRegistrationType},
                                         {"count", mp.count}});
  }

  // Coverage: recount the days that changed; the sync state moves forward.
  auto cov = store_.with([&](SQLite::Database& db) {
    SQLite::Transaction tx(db);
    SQLite::Statement cnt(db, "SELECT count(*) FROM vouchers WHERE company_id = ? AND date = ?");
    SQLite::Statement put(
        db, "INSERT OR REPLACE INTO coverage_days (company_id, date, count) VALUES (?, ?, ?)");
    SQLite::Statement del(db, "DELETE FROM coverage_days WHERE company_id = ? AND date = ?");
    // Counting from the table instead of adding differences makes a repeated import harmless to
    // the totals. If the only voucher of 2024-04-01 moves to 2024-04-05, the first day counts 0
    // and loses its row, and the second is written with its new count.
    for (const std::string& d : touchedDates) {
      cnt.bind(1, company);
      cnt.bind(2, d);
      // A count without GROUP BY yields exactly one row, also for a day with no vouchers, so the
      // result of the step needs no test.
      cnt.executeStep();
      int64_t n = cnt.getColumn(0).getInt64();
      cnt.reset();
      // Both statements take company and date as their first two parameters; only the insert has a
      // third.
      SQLite::Statement& w = n > 0 ? put : del;  // a day left empty is no longer covered
      w.bind(1, company);
      w.bind(2, d);
      if (n > 0) w.bind(3, n);
      w.exec();
      w.reset();
    }
    tx.commit();
  });
  if (!cov) return failJob(cov.error().text());

  // The end of the range in the file name is preferred because the last days may hold no vouchers:
  // a file up to 2024-04-30 whose newest voucher is from 2024-04-27 still moves the sync date to
  // the 30th.
  std::string lastDate = rangeEndFromFileName(job["fileName"].get<std::string>());
  if (lastDate.empty()) lastDate = summary["dateRange"]["to"].get<std::string>();
  auto c = findCompany(store_, "", company);
  if (c && *c) {
    auto current = coverage(store_, **c);
    SyncStateRow s = current && current->syncState ? *current->syncState : SyncStateRow{};
    // The date and the AlterId only move forward, so importing an older month again does not set
    // the company back.
    if (lastDate > s.lastSyncDate) s.lastSyncDate = lastDate;
    s.lastAlterId = std::max(s.lastAlterId, maxAlter);
    s.lastSyncSuccessfulAt = isoTime();
    s.lastError.clear();
    (void)setSyncState(store_, company, s);
  }

  job["summary"] = summary;
  // Only vouchers skipped for an unknown party raise the flag; dismissFlag lowers it.
  job["flagged"] = counts[3] > 0;
  job["status"] = "done";
  job["updatedAt"] = isoTime();
  auto st = save(job);
  publish(p.id);
  return st;
}

// A job of another organisation gives the same nullopt as an unknown id, so callers cannot tell
// the two apart.
Result<std::optional<json>> Imports::job(const std::string& orgId, const std::string& id) {
  return store_.with([&](SQLite::Database& db) -> std::optional<json> {
    SQLite::Statement q(db, "SELECT body FROM import_jobs WHERE id = ? AND organization_id = ?");
    q.bind(1, id);
    q.bind(2, orgId);
    if (!q.executeStep()) return std::nullopt;
    auto j = parseJSON(q.getColumn(0).getString());
    return j ? std::optional<json>(std::move(*j)) : std::nullopt;
  });
}

Result<json> Imports::list(const std::string& orgId, const std::string& companyId, bool ongoing) {
  return store_.with([&](SQLite::Database& db) {
    std::string sql = "SELECT body FROM import_jobs WHERE organization_id = ?";
    // The company placeholder, when present, is the second one; the ongoing filter adds none, so
    // the bindings below hold for all combinations.
    if (!companyId.empty()) sql += " AND company_id = ?";
    if (ongoing) sql += " AND status NOT IN ('done', 'failed')";
    sql += " ORDER BY seq DESC LIMIT 200";
    SQLite::Statement q(db, sql);
    q.bind(1, orgId);
    if (!companyId.empty()) q.bind(2, companyId);
    json out = json::array();
    while (q.executeStep()) {
      if (auto j = parseJSON(q.getColumn(0).getString())) out.push_back(std::move(*j));
    }
    return out;
  });
}

// False means the organisation has no such job; a store failure is an error. The publish lets open
// event streams see the lowered flag.
Result<bool> Imports::dismissFlag(const std::string& orgId, const std::string& id) {
  auto j = job(orgId, id);
  if (!j) return fail(j.error());
  if (!*j) return false;
  (**j)["flagged"] = false;
  if (auto st = save(**j); !st) return fail(st.error());
  publish(id);
  return true;
}

// Failures come on two levels: a failed Result is a store error, while an Error inside the variant
// is a message for the user. Any kind other than "missing-parties" gives the full report.
Result<std::variant<std::string, Error>> Imports::csv(const std::string& orgId,
                                                      const std::string& id,
                                                      const std::string& kind) {
  using Out = std::variant<std::string, Error>;
  auto j = job(orgId, id);
  if (!j) return fail(j.error());
  if (!*j) return Out(Error::make("Import not found"));
  const json& jb = **j;
  // Needed before the summary is read, which is null until the job is done.
  if (jb["status"] != "done") return Out(Error::make("The import has not finished yet"));
  if (kind == "missing-parties") {
    const json& parties = jb["summary"]["missingParties"];
    if (!parties.is_array() || parties.empty())
      return Out(Error::make("This import has no missing parties"));
    std::string out = "name,partyType,state,gstin,gstRegistrationType,count\n";
    for (const json& p : parties) {
      out += csvField(p["name"]) + "," + csvField(p["partyType"]) + "," + csvField(p["state"]) +
             "," + csvField(p["gstin"]) + "," + csvField(p["gstRegistrationType"]) + "," +
             std::to_string(p["count"].get<int64_t>()) + "\n";
    }
    return Out(out);
  }
  auto rows = store_.with([&](SQLite::Database& db) {
    std::string out = "date,voucherType,voucherNumber,party,guid,outcome\n";
    SQLite::Statement q(
        db,
        "SELECT date, voucher_type, voucher_number, party, guid, outcome FROM import_report_rows "
        "WHERE job_id = ? ORDER BY seq");
    // The rows are selected by job id alone; the call to job above has already tied that id to the
    // organisation.
    q.bind(1, id);
    while (q.executeStep()) {
      // Column 0 is the date and skips the formula handling; column 5 ends the line.
      for (int c = 0; c < 6; c++)
        out += csvField(q.getColumn(c).getString(), c != 0) + (c == 5 ? "\n" : ",");
    }
    return out;
  });
  if (!rows) return fail(rows.error());
  return Out(*rows);
}

// The subquery limits the update to requests of the organisation's own companies. False means no
// row matched; repeating the call overwrites done_at and still returns true.
Result<bool> Imports::markRefetchDone(const std::string& orgId, const std::string& id) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Statement up(db,
                         "UPDATE refetch_requests SET done_at = ? WHERE id = ? AND company_id IN "
                         "(SELECT id FROM companies WHERE organization_id = ?)");
    up.bind(1, isoTime());
    up.bind(2, id);
    up.bind(3, orgId);
    return up.exec() > 0;
  });
}

// Replaces the whole list and its mode in one transaction, so a job starting meanwhile cannot see
// a half-filled list. The names are stored even when strict is false.
Status Imports::setParties(const std::string& companyId, const std::vector<std::string>& names,
                           bool strict) {
  return store_.with([&](SQLite::Database& db) {
    SQLite::Transaction tx(db);
    SQLite::Statement del(db, "DELETE FROM company_parties WHERE company_id = ?");
    del.bind(1, companyId);
    del.exec();
    // The name column ignores ASCII case, so Acme and ACME collide and the second is dropped
    // instead of failing the call.
    SQLite::Statement ins(db,
                          "INSERT OR IGNORE INTO company_parties (company_id, name) VALUES (?, ?)");
    for (const std::string& n : names) {
      ins.bind(1, companyId);
      ins.bind(2, n);
      ins.exec();
      ins.reset();
    }
    SQLite::Statement mode(
        db, "INSERT OR REPLACE INTO company_party_modes (company_id, strict) VALUES (?, ?)");
    mode.bind(1, companyId);
    mode.bind(2, strict ? 1 : 0);
    mode.exec();
    tx.commit();
  });
}

void Imports::setWorker(bool online, int batchDelayMs) {
  {
    std::lock_guard lock(mu_);
    online_ = online;
    batchDelayMs_ = batchDelayMs;
  }
  // Wakes the worker, which may have jobs waiting from its time offline.
  cv_.notify_all();
}

bool Imports::workerOnline() {
  std::lock_guard lock(mu_);
  return online_;
}

// Replaces all fault settings at once, the remaining counts included.
void Imports::setFaults(ImportFaults f) {
  std::lock_guard lock(mu_);
  faults_ = std::move(f);
}

ImportFaults Imports::faults() {
  std::lock_guard lock(mu_);
  return faults_;
}

Result<json> Imports::companyVouchers(const std::string& companyId) {
  return store_.with([&](SQLite::Database& db) {
    json list = json::array();
    SQLite::Statement q(db, "SELECT guid, alter_id, date FROM vouchers WHERE company_id = ?");
    q.bind(1, companyId);
    while (q.executeStep()) {
      list.push_back({{"guid", q.getColumn(0).getString()},
                      {"alterId", q.getColumn(1).getInt64()},
                      {"date", q.getColumn(2).getString()}});
    }
    // Finds GUIDs with more than one "created" row across the company's reports, mapped to their
    // number. An import that finds the GUID stored reports "updated" or "unchanged" instead, so
    // normally this is empty.
    json twice = json::object();
    SQLite::Statement c(db,
                        "SELECT r.guid, COUNT(*) FROM import_report_rows r JOIN import_jobs j ON "
                        "j.id = r.job_id WHERE j.company_id = ? AND r.outcome = 'created' "
                        "GROUP BY r.guid HAVING COUNT(*) > 1");
    c.bind(1, companyId);
    while (c.executeStep()) twice[c.getColumn(0).getString()] = c.getColumn(1).getInt64();
    return json{{"vouchers", list}, {"createdTwice", twice}};
  });
}

// Returns the fault for one upload and uses up one count. With a count of 2, two uploads get it
// and the third gets an empty string; a count of 0 from the start applies until setFaults changes
// it.
std::string Imports::takeUploadFault() {
  std::lock_guard lock(mu_);
  std::string f = faults_.upload;
  if (!f.empty() && faults_.uploadCount > 0) {
    --faults_.uploadCount;
    // The name has to go when the count reaches 0, because 0 with a name still set means no limit.
    if (faults_.uploadCount == 0) faults_.upload.clear();
  }
  return f;
}

std::optional<std::pair<std::string, int>> Imports::takeStreamFault() {
  std::lock_guard lock(mu_);
  if (faults_.stream.empty()) return std::nullopt;
  // Copied before the name may be cleared below, so the last counted connection still gets its
  // fault. The counting works as in takeUploadFault, one per connection.
  auto f = std::pair{faults_.stream, faults_.dropAfter};
  if (faults_.streamCount > 0) {
    --faults_.streamCount;
    if (faults_.streamCount == 0) faults_.stream.clear();
  }
  return f;
}

}  // namespace tavrix::cloudsim

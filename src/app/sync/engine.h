// sync::Engine: the Day Book sync engine. It owns the run slot (one run at a
// time, Day Book or receivables-only), the stored progress state and the
// work of a run: Tally check, queue drain, coverage, planning, the date
// pass of chunks (export to spool while hashing, skip when unchanged,
// upload, follow the import job, queue when offline, halve when too large),
// the sweep for vouchers edited before the last synced day, the ranges the
// server asks for again, and the final state.
//
// Thread safety: the public methods may be called from any thread at any
// time. A run's work happens on its own thread, one step after another;
// only that thread reports states, so they arrive in step order. syncMu
// guards the slot and the stored state; TallyLink's lock is held from an
// export request until its spool file is closed, and never while
// reporting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/services/session.h"
#include "app/services/tally_link.h"
#include "app/sync/dates.h"
#include "app/sync/events.h"
#include "app/sync/lifecycle.h"
#include "app/sync/plan.h"
#include "app/sync/receivables.h"
#include "app/sync/run_log.h"
#include "app/sync/state.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/mutex.h"
#include "cloudapi/client.h"
#include "store/db/sync_db.h"
#include "store/spool/spool.h"
#include "tally/client.h"

namespace tavrix::sync {

// An export larger than this is not uploaded; the range is halved.
inline constexpr int64_t kMaxUploadBytes = 157'286'400;  // 150 MiB
// A range of this depth or more is not halved again.
inline constexpr int kMaxSplitDepth = 6;
// Transfer reports of one stage come at most this often.
inline constexpr std::chrono::milliseconds kTransferInterval{250};

inline const std::string kTooLargeMessage =
    "This day alone exceeds the server's upload limit \u2014 it could not be imported.";

// What the engine uses, handed in by App.
struct Deps {
  // The Tally address, handshake, client factory and lock.
  TallyLink& tally;
  // The cloud client in force and the signed-in organisation.
  CloudAccount& account;
  // Null when the database could not be opened: no rows, no queue.
  std::shared_ptr<store::SyncDB> db;
  // The spool folder of db, or the temporary folder without it.
  std::shared_ptr<store::Spool> spool;
  // Hears the run's states, transfers and job progress; null: nobody does.
  RunEvents* events = nullptr;
};

struct Options {
  // Zero: the components' own defaults. The export time-out is TallyLink's
  // (App builds it with this one).
  Duration exportTimeout{0};
  Duration exportRetryDelay{0};
};

// One piece of work handed to syncChunk: a date chunk (pass date, full,
// gap or refetch) or a window of the edited-voucher sweep (pass sweep:
// vouchers dated within range whose alter ID is above lastAlterID).
struct chunkSpec {
  std::string orgID;
  std::string companyID;
  std::string tallyCompany;
  std::shared_ptr<const tally::Client> tally;
  Pass pass = Pass::date;
  std::string runID;
  dateRange range;
  int depth = 0;
  int64_t lastAlterID = 0;
};

// The keys a piece's uploads are recorded and named under: its dates, or
// for the sweep "sweep" for the whole window, "sweep:" + its from date for
// a half; the to date.
std::pair<std::string, std::string> chunkKeys(const chunkSpec& spec);

class Engine {
 public:
  Engine(Deps deps, Options opts = {});
  // Cancels a running run and waits for its thread.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Validates the dates (ISO or empty) and starts a Day Book run in the
  // background. Fails with "sign in before syncing", "invalid date %q" or
  // "a sync is already running".
  Status StartDayBookSync(const std::string& companyId, const std::string& fromDate,
                          const std::string& toDate);
  // Starts a receivables-only run in the background. Fails with "sign in
  // before syncing" or "a sync is already running".
  Status StartReceivablesSync(const std::string& companyId);
  // Re-sends the queued uploads of every company of the organisation in
  // the background, in the run slot, without Tally. Ends "done" when the
  // queue is empty, else "error" as a run's drain would. Fails with "sign
  // in before syncing" or "a sync is already running".
  Status StartQueueDrain();
  // Asks the running run to stop; always succeeds.
  void CancelSync();
  // The last state stored.
  SyncState GetSyncStatus();
  // True while a run is active (its slot is claimed).
  bool running();

  // Claims the run slot for body, run on a new thread under a cancellation
  // of its own; the stored state becomes exporting with this pass.
  Status claimRunSlot(Pass pass, std::function<void(const Context&)> body);

 private:
  struct Run;  // one run's totals, state and cancellation

  // run.cpp: the body of a Day Book run.
  void runSync(const Context& ctx, const std::string& companyId, const std::string& fromDate,
               const std::string& toDate);
  // The steps before any export: Tally, the cloud client, the queue, the
  // company link and the coverage. nullopt when the run stopped at one of
  // them, its final state sent.
  std::optional<cloudapi::DayBookCoverage> openRun(Run& run, std::string& tallyCompany);
  // The edited-voucher sweep after the date pass, and the mark it leaves;
  // fails only when the run must.
  Status sweepPass(Run& run, const Plan& p, const chunkSpec& base, std::optional<int64_t> counter);
  void failRun(Run& run, const Error& err);
  // The sweep's lower bound: the server's last alteration ID, or where this
  // agent's last completed sweep ended when that is lower.
  int64_t sweepFrom(Run& run, const std::string& companyId, int64_t serverAlterID);
  void saveSweepMark(Run& run, const std::string& companyId, int64_t alterID);
  // Tally's alteration counter of the company; nullopt (logged) when it
  // cannot be read.
  std::optional<int64_t> alterCounter(Run& run, const tally::Client& client,
                                      const std::string& tallyCompany) const;

  // chunk.cpp: a date chunk or sweep window through the whole pipeline;
  // the sweep never queues.
  Status syncChunk(Run& run, const chunkSpec& spec);
  Status splitChunk(Run& run, const chunkSpec& spec);
  void finishRow(std::optional<int64_t> row, const store::RunOutcome& outcome);
  void finishRow(std::optional<int64_t> row, store::RowOutcome status, std::string error = {});
  // An unchanged export dropped, and an imported one accounted for
  // (totals, the range's hash under its keys, the row). The spool file
  // goes with the piece's lease.
  void skipUnchanged(Run& run, std::optional<int64_t> row);
  void recordImport(Run& run, const chunkSpec& spec, const store::Spool::File& file,
                    const cloudapi::ImportJob& job, std::optional<int64_t> row);

  // refetch.cpp: the ranges the server asked for again. Problems are logged
  // per range and never fail the run.
  void refetchPass(Run& run, const std::vector<RefetchJob>& jobs, const chunkSpec& tmpl);

  // spool_export.cpp: streams an export into a spool file while hashing it.
  Result<store::Spool::File> spoolExport(Run& run, Reader& stream, const std::string& companyId,
                                         const std::string& fromKey, const std::string& toKey);
  // Opens an export and spools it, holding the Tally lock throughout.
  using ExportFn = std::function<Result<std::unique_ptr<ReadCloser>>()>;
  Result<store::Spool::File> exportToSpool(Run& run, const ExportFn& open,
                                           const std::string& companyId, const std::string& fromKey,
                                           const std::string& toKey);

  // upload.cpp
  Result<cloudapi::ImportJob> uploadAndFollow(Run& run, const std::string& companyId,
                                              const std::string& path, const std::string& fromKey,
                                              const std::string& toKey, bool force);

  // drain.cpp: re-sends queued uploads; the flag tells whether it stopped
  // because the server was unreachable.
  std::pair<bool, std::optional<Error>> drainPending(Run& run, const std::string& companyId);
  void runQueueDrain(const Context& ctx);

  // receivables_run.cpp: the receivables-only run, the pass over this
  // run's Tally client, and the filing of its reports.
  void runReceivablesOnly(const Context& ctx, const std::string& companyId);
  ReceivablesResult syncReceivables(const Context& ctx, const std::string& companyId,
                                    const std::string& runId, const std::string& tallyCompany,
                                    const std::shared_ptr<const tally::Client>& client);
  // Files one report under a 15-second deadline of its own, whatever
  // becomes of ctx; a failure is logged and goes no further.
  void reportReceivables(const Context& ctx, cloudapi::ReceivablesRunReport report) const;

  // Stores s and reports it.
  void emitState(const SyncState& s);
  void emitState(Run& run);  // copies the run's totals in first
  void emitTransfer(const Transfer& t) const;
  void emitJobProgress(const cloudapi::ImportJob& job) const;

  Deps deps_;
  Options opts_;
  RunLog runLog_;  // over deps_.db: does nothing without one

  Mutex syncMu;
  std::optional<Context::CancelFn> syncCancel GUARDED_BY(syncMu);  // present while a run is active
  SyncState syncState GUARDED_BY(syncMu);
  std::jthread worker_ GUARDED_BY(syncMu);
};

// True when err means the server is out of reach: the cloud client's
// unreachable error or an answer of 503.
bool isOffline(const Error& err);
// True when err is an answer of 413.
bool isTooLarge(const Error& err);
// The SHA-256 of a file as lower-case hex; "" when it cannot be read.
std::string fileSHA256(const std::string& path);

}  // namespace tavrix::sync

// The receivables pass: the three steps, the step runner, the one retry
// after a time-out and the guard that turns an internal fault into the
// failed step "agent".
#include "app/sync/receivables.h"

#include <cstdlib>
#include <memory>
#include <random>

#include "app/sync/step_recorder.h"
#include "applog/log.h"
#include "base/mutex.h"
#include "base/stack_trace.h"
#include "base/text.h"
#include "cloudapi/client.h"
#include "tally/client.h"
#include "tally/requests.h"

namespace tavrix::sync {

void to_json(json& j, const ReceivablesResult& r) { j = writeRecord(r); }

// For 40 s the quarter is 10 s, so the result is 30 s + r * 20 s: 30 s at r = 0 and just under 50
// s as r nears 1. A base of fewer than four ticks has a quarter of 0 and comes back unchanged.
Duration jitter(Duration d) {
  if (d <= Duration::zero()) return d;
  // One generator serves every caller, and drawing from it changes its state, hence the lock
  // around the draw.
  static Mutex mu;
  static std::mt19937_64 rng GUARDED_BY(mu){std::random_device{}()};
  double r;
  {
    MutexLock lock(mu);
    // A double holds 53 significant bits, so the value is exact. Converting all 64 bits could
    // round up to 1.0 and break the open upper bound.
    r = static_cast<double>(rng() >> 11) * 0x1.0p-53;  // 53 random bits in [0, 1)
  }
  int64_t quarter = d.count() / 4;
  return Duration(d.count() - quarter + static_cast<int64_t>(r * 2 * static_cast<double>(quarter)));
}

namespace {

using Attempt = std::function<ExportStream()>;

// One pass: its result, its step records and the steps in their order.
class PassRun {
 public:
  // The clock is read once, so the export window, the as-of date and both reports name the same
  // day even when the pass runs past midnight.
  PassRun(const Context& ctx, const ReceivablesPass& p, const ReceivablesIO& io)
      : ctx_(ctx),
        p_(p),
        io_(io),
        now_(std::chrono::system_clock::now()),
        today_(Date::localOf(now_)),
        asOf_(today_.iso()) {}

  // A failed step returns normally from steps() and an exception is caught here, so both go on to
  // the finish report. res_ keeps what earlier uploads filled in.
  ReceivablesResult run() {
    io_.report(ctx_, report("start"));
    try {
      steps();
    } catch (const std::exception& e) {
      internalFault(e.what());
    } catch (...) {
      internalFault("unknown exception");
    }
    io_.report(ctx_, finishReport());
    return res_;
  }

 private:
  // ok false without exportErr means the upload failed; steps() uses that difference to decide on
  // the ledger fallback.
  struct Outcome {
    bool ok = false;
    std::optional<Error> exportErr;  // set when the step failed in its export
  };

  void steps() {
    const Date from = tally::EarliestDate;
    // retried() wraps recorded() and not the other way round, so each attempt gets its own step
    // record: two time-outs leave two "ledgers" records.
    Outcome ledgers =
        runStep("ledgers", "debtor ledgers",
                retried("debtor ledgers", recorded("ledgers", io_.debtorLedgers, from)),
                [&](Reader& r) { return uploadLedgers("debtors", r); });
    // The unfiltered list is tried only when the export itself failed for a reason other than a
    // time-out. A failed upload leaves exportErr empty and ends the pass here.
    if (!ledgers.ok && ledgers.exportErr && !ledgers.exportErr->is(tally::ErrExportTimedOut)) {
      // Saved because a second failure overwrites Detail; the two texts are then joined with "; ".
      // FailedStep is "ledgers" in both cases, as both runs use that step name.
      std::string first = res_.Detail;
      ledgers = runStep("ledgers", "debtor ledgers (unfiltered)",
                        recorded("ledgers-unfiltered", io_.allLedgers, from),
                        [&](Reader& r) { return uploadLedgers("all", r); });
      if (!ledgers.ok) res_.Detail = first + "; " + res_.Detail;
    }
    if (!ledgers.ok) return;

    // Not wrapped in retried(): one time-out of the bills export ends the pass.
    Outcome bills = runStep("bills", "outstanding bills", recorded("bills", io_.bills, from),
                            [&](Reader& r) -> Status {
                              auto out = io_.uploadBills(ctx_, asOf_, r);
                              if (!out) return fail(out.error());
                              res_.Bills = out->Total;
                              res_.BillsStored = out->Inserted;
                              res_.BillsSettled = out->Removed;
                              res_.OutstandingTotal = out->OutstandingTotal;
                              res_.UnmatchedLedgers = out->UnmatchedLedgers;
                              res_.WithoutDueDate = out->WithoutDueDate;
                              res_.AdvanceCount = out->AdvanceCount;
                              return {};
                            });
    if (!bills.ok) return;

    // The outcome needs no check, since nothing follows and a failure is already in res_.
    runStep("reconciliation", "reconciliation",
            retried("reconciliation", recorded("reconciliation", io_.groups, from)),
            [&](Reader& r) -> Status {
              auto out = io_.uploadGroups(ctx_, asOf_, r);
              if (!out) return fail(out.error());
              res_.Reconciled = out->OK;
              res_.Unverified = out->Unverified;
              res_.Variance = out->Variance.value_or("");
              return {};
            });
  }

  // Serves both the filtered and the fallback export. The fields are set only after the upload
  // succeeded, so a failed one leaves them as they were.
  Status uploadLedgers(const std::string& collection, Reader& r) {
    auto out = io_.uploadLedgers(ctx_, asOf_, collection, r);
    if (!out) return fail(out.error());
    res_.Ledgers = out->Total;
    res_.Unmapped = out->Unmapped;
    res_.UnmappedNames = out->UnmappedNames;
    res_.SkippedNonDebtor = out->SkippedNonDebtor;
    res_.EmptyBalance = out->EmptyBalance;
    res_.LedgersDeactivated = out->Deactivated;
    return {};
  }

  // The export of one collection over the window, each call a step record.
  Attempt recorded(const std::string& name, const CollectionExport& exp, Date from) {
    // exp is captured by reference and must be a member of io_, which outlives the run; a
    // temporary would dangle by the time the attempt is called.
    return recorder_.wrap(name, [this, &exp, from] { return exp(ctx_, from, today_); });
  }

  // Calls the export again, once, after a time-out and a spread-out wait.
  Attempt retried(std::string label, Attempt exp) {
    return [this, label = std::move(label), exp = std::move(exp)]() -> ExportStream {
      auto first = exp();
      if (first || !first.error().is(tally::ErrExportTimedOut)) return first;
      Duration delay =
          jitter(p_.retryDelay > Duration::zero() ? p_.retryDelay : kDefaultRetryDelay);
      applog::logf("sync: {} export timed out ({}) \u2014 retrying once in {}", label,
                   first.error(), formatDuration(delay));
      // A wait cut short by cancelling hands back the original time-out, which also keeps steps()
      // from trying the fallback.
      if (!sleepFor(ctx_, delay)) return first;
      return exp();
    };
  }

  // Export, then upload the stream; the failure lands in the result.
  Outcome runStep(const std::string& step, const std::string& label, const Attempt& exp,
                  const std::function<Status(Reader&)>& upload) {
    auto stream = exp();
    if (!stream) {
      failStep(step, label, stream.error());
      return {false, stream.error()};
    }
    // Fetched after the export has run, so that after a retry the upload's time and status land on
    // the second attempt's record.
    StepRecorder::Record* rec = recorder_.current();
    auto started = Clock::now();
    Status up = upload(**stream);
    (void)(*stream)->close();
    // The upload reads the stream as it sends, so this time includes reading the export and
    // closing it.
    rec->step.UploadMs = millisSince(started);
    if (!up) {
      rec->step.Error = up.error().text();
      const auto* api = as<cloudapi::APIError>(up.error());
      // 0 stands for no answer from the server, as when Tally breaks off while the upload is still
      // reading.
      rec->step.HTTPStatus = api != nullptr ? api->Status : 0;
      failStep(step, label, up.error());
      return {};
    }
    rec->step.HTTPStatus = 200;
    res_.FailedStep.clear();  // a fallback that worked erases the first failure
    res_.Detail.clear();
    return {true, std::nullopt};
  }

  void failStep(const std::string& step, const std::string& label, const Error& err) {
    res_.FailedStep = step;
    res_.Detail = label + ": " + err.text();
  }

  // FailedStep becomes "agent" instead of the step that was running; the step records in the
  // finish report still show how far the pass got.
  void internalFault(const std::string& what) {
    applog::logf("sync: receivables pass panicked: {}\n{}", what, stackTrace());
    res_.FailedStep = "agent";
    res_.Detail = "internal error in the sync agent: " + what;
  }

  cloudapi::ReceivablesRunReport report(std::string phase) const {
    cloudapi::ReceivablesRunReport r;
    r.CompanyID = p_.companyID;
    r.RunID = p_.runID;
    r.Phase = std::move(phase);
    r.TallyCompany = p_.tallyCompany;
    r.WindowFrom = tally::EarliestDate.iso();
    r.WindowTo = today_.iso();
    return r;
  }

  // The outcome follows from FailedStep alone, so this is built after the steps, once a working
  // fallback has cleared the first failure.
  cloudapi::ReceivablesRunReport finishReport() const {
    cloudapi::ReceivablesRunReport r = report("finish");
    r.Outcome = res_.FailedStep.empty() ? "ok" : "failed";
    r.FailedStep = res_.FailedStep;
    r.Detail = res_.Detail;
    r.Steps = recorder_.steps();
    return r;
  }

  // The caller's objects are held by reference and must outlive the run.
  const Context& ctx_;
  const ReceivablesPass& p_;
  const ReceivablesIO& io_;
  // Members are initialised in declaration order: today_ is worked out from now_ and asOf_ from
  // today_, so these three must keep their order.
  std::chrono::system_clock::time_point now_;
  Date today_;
  std::string asOf_;
  ReceivablesResult res_;
  StepRecorder recorder_;
};

}  // namespace

ReceivablesResult syncReceivables(const Context& ctx, const ReceivablesPass& pass,
                                  const ReceivablesIO& io) {
  return PassRun(ctx, pass, io).run();
}

}  // namespace tavrix::sync

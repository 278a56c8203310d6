// The receivables-only run and the engine's side of the receivables pass:
// the pass wired to this run's Tally client and the cloud client, and the
// filing of run reports.
#include "app/sync/run.h"
#include "applog/log.h"
#include "buildinfo/buildinfo.h"

namespace tavrix::sync {

namespace {

// Reports are filed detached from the run's cancellation, so this deadline is what bounds the wait
// for a server that does not answer.
constexpr Duration kReportDeadline = std::chrono::seconds(15);

}  // namespace

// The returned status only tells whether the run could start; what goes wrong later shows in the
// emitted states. companyId is copied into the closure because the run goes on after this call has
// returned.
Status Engine::StartReceivablesSync(const std::string& companyId) {
  auto cloud = deps_.account.cloud();
  if (!cloud || (*cloud)->Token().empty()) return fail("sign in before syncing");
  return claimRunSlot(Pass::receivables, [this, companyId](const Context& ctx) {
    runReceivablesOnly(ctx, companyId);
  });
}

void Engine::runReceivablesOnly(const Context& ctx, const std::string& companyId) {
  SyncState s;
  s.Phase = Phase::exporting;
  s.Pass = Pass::receivables;
  // Ends the run before the pass has begun, so no run report is filed; the reason goes out in the
  // error state alone.
  auto stop = [&](std::string detail) {
    s.Phase = Phase::error;
    s.Detail = std::move(detail);
    emitState(s);
  };

  tally::HandshakeResult hs = deps_.tally.handshake();
  if (hs.status != tally::StatusConnected) return stop(hs.detail);
  auto cloud = deps_.account.cloud();
  if (!cloud) return stop(cloud.error().text());
  if (auto st = checkOpenCompany(**cloud, hs.company, companyId); !st)
    return stop(st.error().text());
  auto coverage = (*cloud)->GetDayBookCoverage(companyId);
  if (!coverage) return stop(coverage.error().text());
  s.OrgName = coverage->OrgName;
  emitState(s);

  // A pass that failed at a step still ends the run as "done"; the failure is read from the
  // result's FailedStep and Detail.
  if (coverage->WantsReceivables()) {
    s.Receivables = syncReceivables(ctx, companyId, newRunID(), hs.company, deps_.tally.client());
  } else {
    s.Receivables = ReceivablesResult{.Skipped = true};
  }
  s.Phase = Phase::done;
  s.Detail.clear();
  emitState(s);
}

ReceivablesResult Engine::syncReceivables(const Context& ctx, const std::string& companyId,
                                          const std::string& runId, const std::string& tallyCompany,
                                          const std::shared_ptr<const tally::Client>& client) {
  // A missing cloud client does not return early. The pass still runs, and its first upload fails
  // with noClient()'s error, so the problem shows as a failed step like the others.
  auto cloud = deps_.account.cloud();
  std::shared_ptr<cloudapi::Client> api = cloud ? *cloud : nullptr;
  // Binds a client method to the Tally company. The closure holds its own shared pointer, so the
  // client lives as long as the export function does.
  auto exportOf = [client, tallyCompany](auto method) -> CollectionExport {
    return [client, tallyCompany, method](const Context& c, Date from, Date to) {
      return ((*client).*method)(c, tallyCompany, from, to);
    };
  };
  auto noClient = [&]() { return fail(cloud ? Error::make("no cloud client") : cloud.error()); };

  // The upload closures capture locals by reference, which holds because the pass finishes before
  // this method returns.
  ReceivablesIO io{
      .debtorLedgers = exportOf(&tally::Client::ExportDebtorLedgers),
      .allLedgers = exportOf(&tally::Client::ExportAllLedgers),
      .bills = exportOf(&tally::Client::ExportBillsOutstanding),
      .groups = exportOf(&tally::Client::ExportDebtorGroups),
      .uploadLedgers = [&](const Context& c, const std::string& asOf, const std::string& collection,
                           Reader& r) -> Result<cloudapi::LedgerImportResult> {
        if (!api) return noClient();
        return api->UploadDebtorLedgers(c, companyId, asOf, collection, runId, r);
      },
      .uploadBills = [&](const Context& c, const std::string& asOf,
                         Reader& r) -> Result<cloudapi::BillsImportResult> {
        if (!api) return noClient();
        return api->UploadBillsOutstanding(c, companyId, asOf, runId, r);
      },
      .uploadGroups = [&](const Context& c, const std::string& asOf,
                          Reader& r) -> Result<cloudapi::ReconcileResult> {
        if (!api) return noClient();
        return api->UploadDebtorGroups(c, companyId, asOf, runId, r);
      },
      .report = [this](const Context& c,
                       const cloudapi::ReceivablesRunReport& r) { reportReceivables(c, r); },
  };
  // The qualifier is needed: the bare name would find this member function instead of the free
  // one.
  return sync::syncReceivables(ctx, {companyId, runId, tallyCompany, opts_.exportRetryDelay}, io);
}

// Taken by value because the agent version is filled in here, the one place both pass reports go
// through.
void Engine::reportReceivables(const Context& ctx, cloudapi::ReceivablesRunReport report) const {
  auto cloud = deps_.account.cloud();
  if (!cloud || !*cloud) return;
  report.AgentVersion = buildinfo::Version;
  // Not the run's cancellation: a cancelled run still files its report.
  auto [bounded, cancel] = withTimeout(withoutCancel(ctx), kReportDeadline);
  // A refused report is logged and dropped, so it cannot change the pass's result.
  if (auto st = (*cloud)->ReportReceivablesRun(bounded, report); !st) {
    applog::logf("sync: receivables {} report not filed: {}", report.Phase, st.error());
  }
  cancel();
}

}  // namespace tavrix::sync

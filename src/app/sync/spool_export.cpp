// An export streamed from Tally into a spool file, hashed in the same pass.
#include "app/sync/run.h"
#include "app/sync/transfer.h"

namespace tavrix::sync {

Result<store::Spool::File> Engine::spoolExport(Run& run, Reader& stream,
                                               const std::string& companyId,
                                               const std::string& fromKey,
                                               const std::string& toKey) {
  std::string path = deps_.spool->pathFor(companyId, fromKey, toKey);
  TransferReporter report([this](const Transfer& t) { emitTransfer(t); }, run.runID, "export", 0);
  auto created = deps_.spool->create(path);
  if (!created) return fail(created.error());
  auto file =
      deps_.spool->write(std::move(*created), stream, [&](int64_t bytes) { report.update(bytes); });
  // The wrapped cause stays recognisable: a cancellation is still one.
  if (!file) return fail(wrap("export from Tally failed", file.error()));
  return file;
}

Result<store::Spool::File> Engine::exportToSpool(Run& run, const ExportFn& open,
                                                 const std::string& companyId,
                                                 const std::string& fromKey,
                                                 const std::string& toKey) {
  // Tally sees no handshake or other export until this one is on disk.
  MutexLock tallyLock(deps_.tally.tallyMutex());
  auto stream = open();
  if (!stream) return fail(stream.error());
  auto spooled = spoolExport(run, **stream, companyId, fromKey, toKey);
  (void)(*stream)->close();
  return spooled;
}

}  // namespace tavrix::sync

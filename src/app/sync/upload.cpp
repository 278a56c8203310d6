// A spool file uploaded and its import job followed to the end.
#include "app/sync/run.h"
#include "app/sync/transfer.h"
#include "base/file.h"
#include "base/sha256.h"

namespace tavrix::sync {

// A 503 answer counts as offline just like a server that can't be reached; other API statuses do
// not.
bool isOffline(const Error& err) {
  if (err.is(cloudapi::ErrServerUnreachable)) return true;
  const auto* api = as<cloudapi::APIError>(err);
  return api != nullptr && api->Status == 503;
}

bool isTooLarge(const Error& err) {
  const auto* api = as<cloudapi::APIError>(err);
  return api != nullptr && api->Status == 413;
}

// Reads in 64 KiB pieces, so a large file is never held whole in memory. A failure to open or read
// gives an empty string, which callers must not take for a hash.
std::string fileSHA256(const std::string& path) {
  auto f = FileReader::open(path);
  if (!f) return "";
  HashingReader h(**f);
  char buf[64 * 1024];
  for (;;) {
    auto n = h.read(buf);
    if (!n) return "";
    if (*n == 0) break;
  }
  return h.hexDigest();
}

// Uploads the file, then follows the import job's events and returns the last status seen. Phase
// and JobID are updated before each wait so that the page can show them. The spool file is not
// removed here, on success or failure.
Result<cloudapi::ImportJob> Engine::uploadAndFollow(Run& run, const std::string& companyId,
                                                    const std::string& path,
                                                    const std::string& fromKey,
                                                    const std::string& toKey, bool force) {
  run.state.Phase = Phase::uploading;
  emitState(run);

  auto file = FileReader::open(path);
  if (!file) return fail(file.error());
  auto size = fileSize(path);
  // A size that can't be read becomes 0, reported as unknown, and does not stop the upload.
  TransferReporter report([this](const Transfer& t) { emitTransfer(t); }, run.runID, "upload",
                          size.value_or(0));
  ReportingReader counted(**file, report);
  auto start = run.cloud->UploadDayBookImport(run.ctx, companyId,
                                              fmt::format("daybook-{}-{}.xml", fromKey, toKey),
                                              counted, force, run.runID);
  (void)(*file)->close();
  if (!start) return fail(start.error());

  run.state.Phase = Phase::importing;
  run.state.JobID = start->JobID;
  emitState(run);

  // The server already has this import, so its job is fetched once and no events are followed.
  if (start->AlreadyImported) return run.cloud->GetImportJob(start->JobID);

  std::optional<cloudapi::ImportJob> latest;
  auto followed =
      run.cloud->StreamImportEvents(run.ctx, start->JobID, [&](const cloudapi::ImportJob& job) {
        latest = job;
        emitJobProgress(job);
      });
  if (!followed) return fail(followed.error());
  // The stream hands a cancellation back as an early, clean end.
  if (auto e = run.ctx.err()) return fail(*e);
  // A stream can also end cleanly without having delivered any event, which leaves no result to
  // return.
  if (!latest) return fail("import job ended without a status");
  if (latest->Status == "failed") {
    return fail(latest->Error.empty() ? "import failed on the server" : latest->Error);
  }
  return *latest;
}

}  // namespace tavrix::sync

// The import side of the simulated service: Day Book uploads read and
// checked as they stream in, import jobs run by one background worker,
// their progress for event streams and polling, the import history with
// flags and CSV files, refetch acknowledgements, and the fault modes of
// uploads and event streams.
//
// A job imports vouchers by GUID: unknown ones are created, a changed
// AlterId updates, the same AlterId leaves them unchanged. Vouchers whose
// party the company does not know are skipped and listed as missing
// parties (a company knows every party until admin gives it a strict
// party list); voucher types other than the six trading ones and
// cancelled vouchers are skipped too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "sim/cloud/daybook.h"
#include "sim/cloud/store.h"

namespace tavrix::cloudsim {

struct ImportFaults {
  // Event streams: "drop" (cut the connection after dropAfter events),
  // "404", "end" (end cleanly before the job does); empty for none.
  std::string stream;
  int dropAfter = 1;
  int streamCount = 0;  // connections affected; 0 until cleared
  // Uploads: "503" or "413" (answered after the body was read); empty for none.
  std::string upload;
  int uploadCount = 0;
  int uploadDelayMs = 0;  // every upload answers this much later
  // Uploads are taken in at most this many bytes (of the file, unpacked) a
  // second, as over a slow line, and "100 Continue" comes late; 0: no
  // limit. Clearing it frees a running upload at once.
  int64_t uploadBytesPerSec = 0;
  bool failJobs = false;  // jobs end "failed"
};

// Reads one upload as it arrives: counts, hashes and parses it.
class UploadReader {
 public:
  explicit UploadReader(int64_t maxBytes);
  ~UploadReader();
  // Always true, so the sender is read to the end and sees the answer.
  bool feed(const char* data, size_t n);
  // The vouchers, or the reason the upload is refused.
  Status finish();

  bool tooLarge() const { return bytes_ > maxBytes_; }
  int64_t bytes() const { return bytes_; }
  const std::string& hash() const { return hash_; }
  std::vector<Voucher> takeVouchers() { return std::move(reader_.vouchers); }

 private:
  int64_t maxBytes_;
  int64_t bytes_ = 0;
  std::string hash_;
  Sha256 sha_;
  DayBookReader reader_;
  TallyXmlParser parser_;
  std::optional<Error> err_;
};

class Imports {
 public:
  explicit Imports(Store& store);
  ~Imports();
  Imports(const Imports&) = delete;
  Imports& operator=(const Imports&) = delete;

  struct NewUpload {
    std::string organizationId, companyId, fileName, source, runId, hash;
    bool force = false;
    std::vector<Voucher> vouchers;
  };
  // Queues a job for the upload, or points at the job that already has
  // these bytes (alreadyImported when it is done). Returns the ImportStart.
  Result<json> accept(NewUpload u);

  // A job of the organisation, as the service sends it; nullopt if unknown.
  Result<std::optional<json>> job(const std::string& orgId, const std::string& id);
  Result<json> list(const std::string& orgId, const std::string& companyId, bool ongoing);
  Result<bool> dismissFlag(const std::string& orgId, const std::string& id);
  // The CSV of kind "missing-parties" or "report"; an error text for the
  // user when there is none.
  Result<std::variant<std::string, Error>> csv(const std::string& orgId, const std::string& id,
                                               const std::string& kind);
  Result<bool> markRefetchDone(const std::string& orgId, const std::string& id);
  // The vouchers a company holds, and those that more than one import
  // created (see CloudSim's /__admin/companies/ID/vouchers).
  Result<json> companyVouchers(const std::string& companyId);

  // Change counter of a job, and a wait for it to move past `seen`.
  uint64_t version(const std::string& id);
  void waitChange(const std::string& id, uint64_t seen, std::chrono::milliseconds max);

  // Strict party list of a company (strict false: every party is known).
  Status setParties(const std::string& companyId, const std::vector<std::string>& names,
                    bool strict);

  void setWorker(bool online, int batchDelayMs);
  bool workerOnline();
  void setFaults(ImportFaults f);
  ImportFaults faults();
  // The fault for one more upload or stream, counting it.
  std::string takeUploadFault();
  std::optional<std::pair<std::string, int>> takeStreamFault();

 private:
  struct Pending {
    std::string id;
    std::vector<Voucher> vouchers;
  };
  void run();
  Status process(Pending& p);
  Status save(const json& job);
  void publish(const std::string& id);

  Store& store_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Pending> queue_;                 // guarded by mu_
  std::map<std::string, uint64_t> versions_;  // guarded by mu_
  bool online_ = true;                        // guarded by mu_
  int batchDelayMs_ = 0;                      // guarded by mu_
  bool stopping_ = false;                     // guarded by mu_
  ImportFaults faults_;                       // guarded by mu_
  std::thread worker_;
};

}  // namespace tavrix::cloudsim

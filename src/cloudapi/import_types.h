// Records of Day Book imports: the answer to an upload and the server's
// import job, which is also the element of the import history and the
// payload of the page's "sync:job-progress" event.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace tavrix::cloudapi {

struct ImportStart {
  std::string JobID;
  std::string Status;
  bool Reused = false;
  // The file was imported before: fetch the job once instead of following it.
  bool AlreadyImported = false;
  bool WorkerOnline = false;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("jobId", r.JobID);
    v("status", r.Status);
    v("reused", r.Reused);
    v("alreadyImported", r.AlreadyImported);
    v("workerOnline", r.WorkerOnline);
  }
};

struct ImportDateRange {
  std::string From;
  std::string To;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("from", r.From);
    v("to", r.To);
  }
};

struct ImportJobMissingParty {
  std::string Name;
  std::string PartyType;
  std::string State;
  std::string Gstin;
  std::string GstRegistrationType;
  int64_t Count = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("name", r.Name);
    v("partyType", r.PartyType);
    v("state", r.State);
    v("gstin", r.Gstin);
    v("gstRegistrationType", r.GstRegistrationType);
    v("count", r.Count);
  }
};

struct ImportJobSummary {
  std::map<std::string, int64_t> ByType;
  ImportDateRange DateRange;
  ImportDateRange NoPartyDateRange;
  int64_t CancelledSkipped = 0;
  std::optional<std::vector<ImportJobMissingParty>> MissingParties;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("byType", r.ByType);
    v("dateRange", r.DateRange);
    v("noPartyDateRange", r.NoPartyDateRange);
    v("cancelledSkipped", r.CancelledSkipped);
    v("missingParties", r.MissingParties);
  }
};

struct ImportJob {
  std::string ID;
  std::string TallyCompanyID;
  std::string FileName;
  std::string Status;
  int64_t TotalParsed = 0;
  int64_t Processed = 0;
  int64_t Created = 0;
  int64_t Updated = 0;
  int64_t SkippedNoParty = 0;
  int64_t SkippedUnchanged = 0;
  int64_t SkippedOtherTypes = 0;
  std::string Error;
  bool Flagged = false;
  std::string Source;
  std::string SyncRunID;
  std::optional<ImportJobSummary> Summary;
  std::string CreatedAt;
  std::string UpdatedAt;

  // "done" and "failed" end a job; any other status means it still runs.
  bool IsTerminal() const { return Status == "done" || Status == "failed"; }
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("id", r.ID);
    v("tallyCompanyId", r.TallyCompanyID);
    v("fileName", r.FileName);
    v("status", r.Status);
    v("totalParsed", r.TotalParsed);
    v("processed", r.Processed);
    v("created", r.Created);
    v("updated", r.Updated);
    v("skippedNoParty", r.SkippedNoParty);
    v("skippedUnchanged", r.SkippedUnchanged);
    v("skippedOtherTypes", r.SkippedOtherTypes);
    v("error", r.Error);
    v("flagged", r.Flagged);
    v("source", r.Source);
    v("syncRunId", r.SyncRunID);
    v("summary", r.Summary);
    v("createdAt", r.CreatedAt);
    v("updatedAt", r.UpdatedAt);
  }
};

Status fromJSON(const json& j, ImportStart& out);
Status fromJSON(const json& j, ImportDateRange& out);
Status fromJSON(const json& j, ImportJobMissingParty& out);
Status fromJSON(const json& j, ImportJobSummary& out);
Status fromJSON(const json& j, ImportJob& out);

void to_json(json& j, const ImportStart& v);
void to_json(json& j, const ImportDateRange& v);
void to_json(json& j, const ImportJobMissingParty& v);
void to_json(json& j, const ImportJobSummary& v);
void to_json(json& j, const ImportJob& v);

}  // namespace tavrix::cloudapi

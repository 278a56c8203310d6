// The records that cross the bridge: one schema each, keyed exactly as the
// core encodes them, and the type the page uses inferred from it. The bridge
// checks every reply and event against these, so a view never meets a record
// of another shape. Nullable fields are the ones the core sends as null (a
// list or nested record it does not have); optional ones are keys it leaves
// out.
import * as v from "valibot";

const str = v.string();
const num = v.number();
const bool = v.boolean();
const nullableList = <T extends v.GenericSchema>(item: T) => v.nullable(v.array(item));

export const AppInfo = v.object({ version: str, isDev: bool, platform: str });
export type AppInfo = v.InferOutput<typeof AppInfo>;

export const AuthStatus = v.object({ signedIn: bool, email: str, name: str, role: str });
export type AuthStatus = v.InferOutput<typeof AuthStatus>;

export const TallyConfig = v.object({ host: str, port: num });
export type TallyConfig = v.InferOutput<typeof TallyConfig>;

export const HandshakeStatus = v.picklist(["connected", "unreachable", "no_company"]);
export type HandshakeStatus = v.InferOutput<typeof HandshakeStatus>;

export const HandshakeResult = v.object({
  status: HandshakeStatus,
  product: str,
  version: str,
  company: str,
  detail: str,
});
export type HandshakeResult = v.InferOutput<typeof HandshakeResult>;

export const TallyCompany = v.object({ id: str, name: str, role: str });
export type TallyCompany = v.InferOutput<typeof TallyCompany>;

export const ResolvedCompany = v.object({ companyId: str, companyName: str, created: bool });
export type ResolvedCompany = v.InferOutput<typeof ResolvedCompany>;

export const DayCoverageCell = v.object({ date: str, count: num });
export type DayCoverageCell = v.InferOutput<typeof DayCoverageCell>;

export const DayBookSyncState = v.object({
  lastSyncDate: str,
  lastAlterId: num,
  lastSyncSuccessfulAt: str,
  lastError: str,
});
export type DayBookSyncState = v.InferOutput<typeof DayBookSyncState>;

export const DayBookRefetchRange = v.object({ jobId: str, from: str, to: str });
export type DayBookRefetchRange = v.InferOutput<typeof DayBookRefetchRange>;

export const DayBookCoverage = v.object({
  days: nullableList(DayCoverageCell),
  // Null before the first sync.
  syncState: v.nullable(DayBookSyncState),
  orgCreatedAt: str,
  orgName: str,
  refetchRanges: nullableList(DayBookRefetchRange),
  // Null when the server did not say; the pass then runs.
  receivables: v.nullable(bool),
});
export type DayBookCoverage = v.InferOutput<typeof DayBookCoverage>;

export const ImportDateRange = v.object({ from: str, to: str });
export type ImportDateRange = v.InferOutput<typeof ImportDateRange>;

export const ImportJobMissingParty = v.object({
  name: str,
  partyType: str,
  state: str,
  gstin: str,
  gstRegistrationType: str,
  count: num,
});
export type ImportJobMissingParty = v.InferOutput<typeof ImportJobMissingParty>;

export const ImportJobSummary = v.object({
  byType: v.record(str, num),
  dateRange: ImportDateRange,
  noPartyDateRange: ImportDateRange,
  cancelledSkipped: num,
  missingParties: nullableList(ImportJobMissingParty),
});
export type ImportJobSummary = v.InferOutput<typeof ImportJobSummary>;

export const ImportJob = v.object({
  id: str,
  tallyCompanyId: str,
  fileName: str,
  status: str,
  totalParsed: num,
  processed: num,
  created: num,
  updated: num,
  skippedNoParty: num,
  skippedUnchanged: num,
  skippedOtherTypes: num,
  error: str,
  flagged: bool,
  source: str,
  syncRunId: str,
  summary: v.nullable(ImportJobSummary),
  createdAt: str,
  updatedAt: str,
});
export type ImportJob = v.InferOutput<typeof ImportJob>;

export const SyncRun = v.object({
  id: num,
  orgId: str,
  companyId: str,
  pass: str,
  fromDate: str,
  toDate: str,
  status: str,
  jobId: str,
  created: num,
  updated: num,
  skippedNoParty: num,
  skippedUnchanged: num,
  error: str,
  startedAt: str,
  // Null while the run is going.
  finishedAt: v.nullable(str),
});
export type SyncRun = v.InferOutput<typeof SyncRun>;

export const SyncTotals = v.object({
  created: num,
  updated: num,
  skippedNoParty: num,
  skippedUnchanged: num,
  chunksUploaded: num,
  chunksSkipped: num,
  chunksQueued: num,
  chunksTooLarge: num,
});
export type SyncTotals = v.InferOutput<typeof SyncTotals>;

export const ReceivablesResult = v.object({
  skipped: bool,
  ledgers: num,
  unmapped: num,
  bills: num,
  billsStored: num,
  billsSettled: num,
  outstandingTotal: str,
  reconciled: bool,
  unverified: bool,
  variance: str,
  unmappedNames: nullableList(str),
  unmatchedLedgers: nullableList(str),
  skippedNonDebtor: num,
  emptyBalance: num,
  ledgersDeactivated: num,
  withoutDueDate: num,
  advanceCount: num,
  failedStep: str,
  detail: str,
});
export type ReceivablesResult = v.InferOutput<typeof ReceivablesResult>;

// Where a run is: "" before any run, "initializing" while the page waits for
// the first state after a start, "done" or "error" at its end.
export const SyncPhase = v.picklist([
  "",
  "initializing",
  "exporting",
  "skipped-unchanged",
  "uploading",
  "importing",
  "done",
  "error",
]);
export type SyncPhase = v.InferOutput<typeof SyncPhase>;

export const SyncPass = v.picklist(["", "date", "full", "gap", "refetch", "sweep", "receivables"]);
export type SyncPass = v.InferOutput<typeof SyncPass>;

export const SyncState = v.object({
  phase: SyncPhase,
  pass: SyncPass,
  fromDate: str,
  toDate: str,
  jobId: str,
  detail: str,
  runId: str,
  orgName: str,
  queued: bool,
  sweepSkipped: bool,
  tooLarge: nullableList(str),
  totals: SyncTotals,
  // Left out until a receivables pass has a result.
  receivables: v.optional(ReceivablesResult),
});
export type SyncState = v.InferOutput<typeof SyncState>;

// Bytes moved while a chunk is exported from Tally or a file is uploaded;
// at most four a second. totalBytes is 0 while exporting (the size is not
// known until Tally is done).
export const SyncTransfer = v.object({
  runId: str,
  stage: v.picklist(["export", "upload"]),
  bytes: num,
  totalBytes: num,
  elapsedMs: num,
});
export type SyncTransfer = v.InferOutput<typeof SyncTransfer>;

export const UpdateState = v.picklist(["up-to-date", "optional", "blocked", "unknown"]);
export type UpdateState = v.InferOutput<typeof UpdateState>;

export const UpdateStatus = v.object({
  state: UpdateState,
  currentVersion: str,
  latestVersion: str,
  minimumVersion: str,
  notes: str,
  releasedAt: str,
  size: num,
  dismissed: bool,
});
export type UpdateStatus = v.InferOutput<typeof UpdateStatus>;

// Automatic sync as the core reports it: the preference, when it looks
// next (RFC 3339, empty while off) and why it cannot run now.
export const AutoSyncStatus = v.object({ enabled: bool, intervalMinutes: num, nextRunAt: str, paused: str });
export type AutoSyncStatus = v.InferOutput<typeof AutoSyncStatus>;

// Arguments and the shell's own answers, not replies of the core.
export type CsvKind = "report" | "missing-parties";
export type Platform = "windows" | "darwin" | "linux" | "web";

// The records that cross the bridge, one type each, keyed as the core
// encodes them. Lists the core may not have arrive as null.

export interface AppInfo {
  version: string;
  isDev: boolean;
  platform: string;
}

export interface AuthStatus {
  signedIn: boolean;
  email: string;
  name: string;
  role: string;
}

export interface TallyConfig {
  host: string;
  port: number;
}

export type HandshakeStatus = "connected" | "unreachable" | "no_company";

export interface HandshakeResult {
  status: HandshakeStatus;
  product: string;
  version: string;
  company: string;
  detail: string;
}

export interface TallyCompany {
  id: string;
  name: string;
  role: string;
}

export interface ResolvedCompany {
  companyId: string;
  companyName: string;
  created: boolean;
}

export interface DayCoverageCell {
  date: string;
  count: number;
}

export interface DayBookSyncState {
  lastSyncDate: string;
  lastAlterId: number;
  lastSyncSuccessfulAt: string;
  lastError: string;
}

export interface DayBookRefetchRange {
  jobId: string;
  from: string;
  to: string;
}

export interface DayBookCoverage {
  days: DayCoverageCell[] | null;
  syncState: DayBookSyncState | null;
  orgCreatedAt: string;
  orgName: string;
  refetchRanges: DayBookRefetchRange[] | null;
  receivables?: boolean | null;
}

export interface ImportDateRange {
  from: string;
  to: string;
}

export interface ImportJobMissingParty {
  name: string;
  partyType: string;
  state: string;
  gstin: string;
  gstRegistrationType: string;
  count: number;
}

export interface ImportJobSummary {
  byType: Record<string, number> | null;
  dateRange: ImportDateRange;
  noPartyDateRange: ImportDateRange;
  cancelledSkipped: number;
  missingParties: ImportJobMissingParty[] | null;
}

export interface ImportJob {
  id: string;
  tallyCompanyId: string;
  fileName: string;
  status: string;
  totalParsed: number;
  processed: number;
  created: number;
  updated: number;
  skippedNoParty: number;
  skippedUnchanged: number;
  skippedOtherTypes: number;
  error: string;
  flagged: boolean;
  source: string;
  syncRunId: string;
  summary: ImportJobSummary | null;
  createdAt: string;
  updatedAt: string;
}

export interface SyncRun {
  id: number;
  orgId: string;
  companyId: string;
  pass: string;
  fromDate: string;
  toDate: string;
  status: string;
  jobId: string;
  created: number;
  updated: number;
  skippedNoParty: number;
  skippedUnchanged: number;
  error: string;
  startedAt: string;
  finishedAt: string | null;
}

export interface SyncTotals {
  created: number;
  updated: number;
  skippedNoParty: number;
  skippedUnchanged: number;
  chunksUploaded: number;
  chunksSkipped: number;
  chunksQueued: number;
  chunksTooLarge: number;
}

export interface ReceivablesResult {
  skipped: boolean;
  ledgers: number;
  unmapped: number;
  bills: number;
  billsStored: number;
  billsSettled: number;
  outstandingTotal: string;
  reconciled: boolean;
  unverified: boolean;
  variance: string;
  unmappedNames: string[] | null;
  unmatchedLedgers: string[] | null;
  skippedNonDebtor: number;
  emptyBalance: number;
  ledgersDeactivated: number;
  withoutDueDate: number;
  advanceCount: number;
  failedStep: string;
  detail: string;
}

export interface SyncState {
  phase: string;
  pass: string;
  fromDate: string;
  toDate: string;
  jobId: string;
  detail: string;
  runId: string;
  orgName: string;
  queued: boolean;
  sweepSkipped: boolean;
  tooLarge: string[] | null;
  totals: SyncTotals;
  receivables?: ReceivablesResult;
}

// Bytes moved while a chunk is exported from Tally or a file is uploaded;
// at most four a second. totalBytes is 0 while exporting (the size is not
// known until Tally is done).
export interface SyncTransfer {
  runId: string;
  stage: "export" | "upload";
  bytes: number;
  totalBytes: number;
  elapsedMs: number;
}

export type UpdateState = "up-to-date" | "optional" | "blocked" | "unknown";

export interface UpdateStatus {
  state: UpdateState;
  currentVersion: string;
  latestVersion: string;
  minimumVersion: string;
  notes: string;
  releasedAt: string;
  size: number;
  dismissed: boolean;
}

export type CsvKind = "report" | "missing-parties";

export type Platform = "windows" | "darwin" | "linux" | "web";

// Automatic sync as the core reports it: the preference, when it looks
// next (RFC 3339, empty while off) and why it cannot run now.
export interface AutoSyncStatus {
  enabled: boolean;
  intervalMinutes: number;
  nextRunAt: string;
  paused: string;
}

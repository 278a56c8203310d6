// The page's one door to the core. Nothing else reads window.agentBridge:
// every call and event subscription goes through the typed functions here.
import type {
  AppInfo,
  AuthStatus,
  AutoSyncStatus,
  CsvKind,
  DayBookCoverage,
  HandshakeResult,
  ImportJob,
  ResolvedCompany,
  SyncRun,
  SyncState,
  SyncTransfer,
  TallyCompany,
  TallyConfig,
  UpdateStatus,
} from "./records";

export interface EventPayloads {
  "sync:state": SyncState;
  "sync:job-progress": ImportJob;
  "sync:transfer": SyncTransfer;
}
export type EventName = keyof EventPayloads;

// What the shells inject (the desktop window at document start, the web
// shell inside index.html).
export interface AgentBridge {
  call(method: string, ...args: unknown[]): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
  environment(): Promise<{ platform: string }>;
  minimise(): void;
  toggleMaximise(): void;
  quit(): void;
}

declare global {
  interface Window {
    agentBridge?: AgentBridge;
  }
}

export const noShellMessage = "The agent is not running: no bridge to the core";

function agent(): AgentBridge | undefined {
  return typeof window === "undefined" ? undefined : window.agentBridge;
}

export function hasShell(): boolean {
  return agent() !== undefined;
}

async function call<T>(method: string, ...args: unknown[]): Promise<T> {
  const b = agent();
  if (!b) throw new Error(noShellMessage);
  return (await b.call(method, ...args)) as T;
}

export const cancelSync = () => call<void>("CancelSync");
export const checkForUpdate = () => call<UpdateStatus>("CheckForUpdate");
export const checkTallyConnection = () => call<HandshakeResult>("CheckTallyConnection");
export const dismissImportFlag = (jobId: string) => call<void>("DismissImportFlag", jobId);
export const dismissUpdate = (version: string) => call<void>("DismissUpdate", version);
export const downloadImportCSV = (jobId: string, kind: CsvKind) => call<string>("DownloadImportCSV", jobId, kind);
export const getAppInfo = () => call<AppInfo>("GetAppInfo");
export const getAuthStatus = () => call<AuthStatus>("GetAuthStatus");
export const getAutoSync = () => call<AutoSyncStatus>("GetAutoSync");
export const getDayBookCoverage = (companyId: string) => call<DayBookCoverage | null>("GetDayBookCoverage", companyId);
export const getPendingUploadCount = () => call<number>("GetPendingUploadCount");
export const getServerURL = () => call<string>("GetServerURL");
export const getSyncHistory = (companyId: string) => call<SyncRun[] | null>("GetSyncHistory", companyId);
export const getSyncStatus = () => call<SyncState>("GetSyncStatus");
export const getTallyConfig = () => call<TallyConfig>("GetTallyConfig");
export const listImports = (companyId: string, ongoingOnly = false) =>
  call<ImportJob[] | null>("ListImports", companyId, ongoingOnly);
export const listServerCompanies = () => call<TallyCompany[] | null>("ListServerCompanies");
export const login = (email: string, password: string) => call<AuthStatus>("Login", email, password);
export const logout = () => call<void>("Logout");
export const openDownloadPage = () => call<void>("OpenDownloadPage");
export const quitForUpdate = () => call<void>("QuitForUpdate");
export const resolveCompany = () => call<ResolvedCompany>("ResolveCompany");
export const setAutoSync = (enabled: boolean) => call<AutoSyncStatus>("SetAutoSync", enabled);
export const setAutoSyncInterval = (minutes: number) => call<AutoSyncStatus>("SetAutoSyncInterval", minutes);
export const setServerURL = (url: string) => call<void>("SetServerURL", url);
export const setTallyConfig = (host: string, port: number) => call<HandshakeResult>("SetTallyConfig", host, port);
export const startDayBookSync = (companyId: string, fromDate = "", toDate = "") =>
  call<void>("StartDayBookSync", companyId, fromDate, toDate);
export const startReceivablesSync = (companyId: string) => call<void>("StartReceivablesSync", companyId);

// Subscribes to one of the core's events; the returned function removes
// this handler again. Without the shell nothing ever arrives.
export function onEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void {
  const b = agent();
  if (!b) return () => {};
  return b.on(event, (payload) => handler(payload as EventPayloads[E]));
}

// The shell's platform name; rejects outside the desktop window.
export async function environment(): Promise<{ platform: string }> {
  const b = agent();
  if (!b) throw new Error(noShellMessage);
  return b.environment();
}

export const minimiseWindow = () => agent()?.minimise();
export const toggleMaximiseWindow = () => agent()?.toggleMaximise();
export const quitApp = () => agent()?.quit();

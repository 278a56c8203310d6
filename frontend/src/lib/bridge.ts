// The page's one door to the core. Nothing else reads window.agentBridge:
// every call and event subscription goes through the typed functions here.
import * as v from "valibot";
import {
  AppInfo,
  AuthStatus,
  AutoSyncStatus,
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
  type CsvKind,
} from "./records";
import { agent, takeEarly } from "./bridge-link";

export type { AgentBridge } from "./bridge-link";

// What each method answers, as the core encodes it. Operations that answer
// nothing send null.
const nothing = v.nullish(v.never());
export const replySchemas = {
  CancelSync: nothing,
  CheckForUpdate: UpdateStatus,
  CheckTallyConnection: HandshakeResult,
  DismissImportFlag: nothing,
  DismissUpdate: nothing,
  DownloadImportCSV: v.string(),
  GetAppInfo: AppInfo,
  GetAuthStatus: AuthStatus,
  GetAutoSync: AutoSyncStatus,
  GetDayBookCoverage: DayBookCoverage,
  GetPendingUploadCount: v.number(),
  GetServerURL: v.string(),
  GetStartAtLogin: v.boolean(),
  GetSyncHistory: v.nullable(v.array(SyncRun)),
  GetSyncStatus: SyncState,
  GetTallyConfig: TallyConfig,
  ListImports: v.nullable(v.array(ImportJob)),
  ListServerCompanies: v.array(TallyCompany),
  Login: AuthStatus,
  Logout: nothing,
  OpenDownloadPage: nothing,
  QuitForUpdate: nothing,
  ResolveCompany: ResolvedCompany,
  SetAutoSync: AutoSyncStatus,
  SetAutoSyncInterval: AutoSyncStatus,
  SetServerURL: nothing,
  SetStartAtLogin: v.boolean(),
  SetTallyConfig: HandshakeResult,
  StartDayBookSync: nothing,
  StartReceivablesSync: nothing,
} satisfies Record<string, v.GenericSchema>;
export type Method = keyof typeof replySchemas;
type Reply<M extends Method> = v.InferOutput<(typeof replySchemas)[M]>;

export const eventSchemas = {
  "sync:state": SyncState,
  "sync:job-progress": ImportJob,
  "sync:transfer": SyncTransfer,
} satisfies Record<string, v.GenericSchema>;
export type EventName = keyof typeof eventSchemas;
export type EventPayloads = { [E in EventName]: v.InferOutput<(typeof eventSchemas)[E]> };

export const noShellMessage = "The agent is not running: no bridge to the core";

export function hasShell(): boolean {
  return agent() !== undefined;
}

// The value as the schema reads it, or an error naming the method or event
// and the path of the first field that does not fit.
export function checked<S extends v.GenericSchema>(what: string, schema: S, value: unknown): v.InferOutput<S> {
  const result = v.safeParse(schema, value);
  if (result.success) return result.output;
  const issue = result.issues[0];
  const path = v.getDotPath(issue);
  throw new Error(
    `${what}: unexpected ${path ? `${path} in the core's answer` : "answer from the core"}: ${issue.message}`,
  );
}

async function call<M extends Method>(method: M, ...args: unknown[]): Promise<Reply<M>> {
  const b = agent();
  if (!b) throw new Error(noShellMessage);
  const reply = (args.length === 0 ? takeEarly(method) : undefined) ?? b.call(method, ...args);
  return checked(method, replySchemas[method], await reply);
}

export const cancelSync = () => call("CancelSync");
export const checkForUpdate = () => call("CheckForUpdate");
export const checkTallyConnection = () => call("CheckTallyConnection");
export const dismissImportFlag = (jobId: string) => call("DismissImportFlag", jobId);
export const dismissUpdate = (version: string) => call("DismissUpdate", version);
export const downloadImportCSV = (jobId: string, kind: CsvKind) => call("DownloadImportCSV", jobId, kind);
export const getAppInfo = () => call("GetAppInfo");
export const getAuthStatus = () => call("GetAuthStatus");
export const getAutoSync = () => call("GetAutoSync");
export const getDayBookCoverage = (companyId: string) => call("GetDayBookCoverage", companyId);
export const getPendingUploadCount = () => call("GetPendingUploadCount");
export const getServerURL = () => call("GetServerURL");
export const getStartAtLogin = () => call("GetStartAtLogin");
export const getSyncHistory = (companyId: string) => call("GetSyncHistory", companyId);
export const getSyncStatus = () => call("GetSyncStatus");
export const getTallyConfig = () => call("GetTallyConfig");
export const listImports = (companyId: string, ongoingOnly = false) => call("ListImports", companyId, ongoingOnly);
export const listServerCompanies = () => call("ListServerCompanies");
export const login = (email: string, password: string) => call("Login", email, password);
export const logout = () => call("Logout");
export const openDownloadPage = () => call("OpenDownloadPage");
export const quitForUpdate = () => call("QuitForUpdate");
export const resolveCompany = () => call("ResolveCompany");
export const setAutoSync = (enabled: boolean) => call("SetAutoSync", enabled);
export const setAutoSyncInterval = (minutes: number) => call("SetAutoSyncInterval", minutes);
export const setServerURL = (url: string) => call("SetServerURL", url);
export const setStartAtLogin = (enabled: boolean) => call("SetStartAtLogin", enabled);
export const setTallyConfig = (host: string, port: number) => call("SetTallyConfig", host, port);
export const startDayBookSync = (companyId: string, fromDate = "", toDate = "") =>
  call("StartDayBookSync", companyId, fromDate, toDate);
export const startReceivablesSync = (companyId: string) => call("StartReceivablesSync", companyId);

// Subscribes to one of the core's events; the returned function removes
// this handler again. Without the shell nothing ever arrives.
export function onEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void {
  const b = agent();
  if (!b) return () => {};
  return b.on(event, (payload) => {
    let value: EventPayloads[E];
    try {
      value = checked(event, eventSchemas[event], payload) as EventPayloads[E];
    } catch (e) {
      // An event has no caller to fail: it is dropped, and said so.
      console.error(e);
      return;
    }
    handler(value);
  });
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

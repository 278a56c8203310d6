#include "bridge/app_methods.h"

namespace tavrix::bridge {

namespace {

// One line per operation. An operation whose App method is not built yet
// stays `pending`: the page gets a clear error instead of "unknown method".
// Turning it on is replacing that line with its bind().
MethodTable<App> buildTable() {
  MethodTable<App> t;
  t.pending("CancelSync");
  t.bind("CheckForUpdate", &App::CheckForUpdate);
  t.bind("CheckTallyConnection", &App::CheckTallyConnection);
  t.pending("DismissImportFlag");
  t.bind("DismissUpdate", &App::DismissUpdate);
  t.pending("DownloadImportCSV");
  t.bind("GetAppInfo", &App::GetAppInfo);
  t.pending("GetAuthStatus");
  t.pending("GetDayBookCoverage");
  t.pending("GetPendingUploadCount");
  t.bind("GetServerURL", &App::GetServerURL);
  t.pending("GetSyncHistory");
  t.pending("GetSyncStatus");
  t.bind("GetTallyConfig", &App::GetTallyConfig);
  t.pending("ListImports");
  t.pending("ListServerCompanies");
  t.pending("Login");
  t.pending("Logout");
  t.bind("OpenDownloadPage", &App::OpenDownloadPage);
  t.bind("QuitForUpdate", &App::QuitForUpdate);
  t.pending("ResolveCompany");
  t.bind("SetServerURL", &App::SetServerURL);
  t.bind("SetTallyConfig", &App::SetTallyConfig);
  t.pending("StartDayBookSync");
  t.pending("StartReceivablesSync");
  return t;
}

}  // namespace

const MethodTable<App>& appMethods() {
  static const MethodTable<App> table = buildTable();
  return table;
}

Core appCore(App& app) {
  return coreOf(app, appMethods(), [&app](ShellServices* shell) { app.startup(shell); });
}

}  // namespace tavrix::bridge

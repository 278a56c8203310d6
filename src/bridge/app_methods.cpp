/*
 * Connects the App's methods to the names the page calls them by. appMethods holds the one table
 * of names, and appCore joins that table to a particular App together with the hook that starts
 * it.
 */
#include "bridge/app_methods.h"

#include <memory>

#include "bridge/page_events.h"

namespace tavrix::bridge {

namespace {

// One line per operation. An operation whose App method is not built yet
// stays `pending`: the page gets a clear error instead of "unknown method".
// Turning it on is replacing that line with its bind().
MethodTable<App> buildTable() {
  MethodTable<App> t;
  // The compiler checks the member pointer but not the string, so a misspelt name shows up only
  // when it is called or when the names are compared with a list.
  t.bind("CancelSync", &App::CancelSync);
  t.bind("CheckForUpdate", &App::CheckForUpdate);
  t.bind("CheckTallyConnection", &App::CheckTallyConnection);
  t.bind("DismissImportFlag", &App::DismissImportFlag);
  t.bind("DismissUpdate", &App::DismissUpdate);
  t.bind("DownloadImportCSV", &App::DownloadImportCSV);
  t.bind("GetAppInfo", &App::GetAppInfo);
  t.bind("GetAuthStatus", &App::GetAuthStatus);
  t.bind("GetAutoSync", &App::GetAutoSync);
  t.bind("GetDayBookCoverage", &App::GetDayBookCoverage);
  t.bind("GetPendingUploadCount", &App::GetPendingUploadCount);
  t.bind("GetServerURL", &App::GetServerURL);
  t.bind("GetStartAtLogin", &App::GetStartAtLogin);
  t.bind("GetSyncHistory", &App::GetSyncHistory);
  t.bind("GetSyncStatus", &App::GetSyncStatus);
  t.bind("GetTallyConfig", &App::GetTallyConfig);
  t.bind("ListImports", &App::ListImports);
  t.bind("ListServerCompanies", &App::ListServerCompanies);
  t.bind("Login", &App::Login);
  t.bind("Logout", &App::Logout);
  t.bind("OpenDownloadPage", &App::OpenDownloadPage);
  t.bind("QuitForUpdate", &App::QuitForUpdate);
  t.bind("ResolveCompany", &App::ResolveCompany);
  t.bind("SetAutoSync", &App::SetAutoSync);
  t.bind("SetAutoSyncInterval", &App::SetAutoSyncInterval);
  t.bind("SetServerURL", &App::SetServerURL);
  t.bind("SetStartAtLogin", &App::SetStartAtLogin);
  t.bind("SetTallyConfig", &App::SetTallyConfig);
  t.bind("StartDayBookSync", &App::StartDayBookSync);
  t.bind("StartReceivablesSync", &App::StartReceivablesSync);
  return t;
}

}  // namespace

const MethodTable<App>& appMethods() {
  // Built on the first call, once even if threads race for it; the returned reference stays good
  // until the program exits.
  static const MethodTable<App> kTable = buildTable();
  return kTable;
}

// The start-up hook captures app by reference, so the App must outlive the returned Core.
Core appCore(App& app) {
  return coreOf(app, appMethods(), [&app](ShellServices* shell) {
    // Without a shell there is nothing to send events to, so the App receives a null event sink
    // and must cope with that.
    app.startup(shell, shell != nullptr ? std::make_shared<PageEvents>(*shell) : nullptr);
  });
}

}  // namespace tavrix::bridge

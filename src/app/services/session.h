// Session: the settings (config.json and preferences.json), the token and
// its store, the cloud client and the signed-in organisation, and the
// calls that only pass through to the service.
//
// Thread safety: every method may be called from any thread. mu_ guards
// every field; sign-in, the session check and sign-out hold it across their
// server calls, so they serialise with each other and with the settings.
// The other server calls copy the client out first and run without it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "cloudapi/client.h"
#include "store/config.h"
#include "store/credentials.h"
#include "store/preferences.h"
#include "tally/client.h"

namespace tavrix {

// The signed-in account, as the sync engine sees it.
class CloudAccount {
 public:
  virtual ~CloudAccount() = default;
  // The cloud client in force; a later replacement does not affect a call
  // already made.
  virtual Result<std::shared_ptr<cloudapi::Client>> cloud() = 0;
  // The signed-in organisation; empty when signed out.
  virtual std::string orgID() = 0;
};

class Session : public CloudAccount {
 public:
  // configDir empty: resolved by startup from the user's folder.
  Session(std::shared_ptr<store::CredentialStore> credentials, std::string configDir);

  // Resolves the folder, reads the settings (defaults when unreadable) and
  // builds the token store and cloud client. False, logged, when the
  // folder cannot be resolved; every call that needs it then fails.
  bool startup();
  // Reads preferences.json (logged when it cannot be read).
  void loadPreferences();
  // Hands the saved token to the client; not verified here.
  void restoreToken();

  // Where settings files live; empty before startup.
  std::string configDir();
  store::Config config();
  store::Preferences preferences();

  Result<std::string> serverURL();
  // Saves url, forgets the token and reconnects.
  Status setServerURL(const std::string& url);
  Status dismissUpdate(const std::string& version);
  std::string dismissedUpdate();
  // Saves the Tally address with the other settings.
  Status saveTallyAddress(const std::string& host, int port);
  // Applies change to a copy of the preferences and saves it; nothing
  // changes when change refuses or the file cannot be written, and then
  // undo (when given) runs, still under the lock.
  Result<store::Preferences> changePreferences(
      const std::function<Status(store::Preferences&)>& change,
      const std::function<void(const store::Preferences& kept)>& undo = nullptr);

  Result<cloudapi::AuthStatus> login(const std::string& email, const std::string& password);
  Result<cloudapi::AuthStatus> authStatus();
  Status logout();
  // Signed in with an organisation known.
  bool signedIn();

  Result<std::shared_ptr<cloudapi::Client>> cloud() override;
  std::string orgID() override;

  // Links the company open in Tally (as the handshake found it) to a
  // server company by name, creating it the first time; stores nothing.
  Result<cloudapi::ResolvedCompany> resolveCompany(const tally::HandshakeResult& tally);
  Result<std::vector<cloudapi::TallyCompany>> listCompanies();
  Result<cloudapi::DayBookCoverage> dayBookCoverage(const std::string& companyId);
  Result<std::optional<std::vector<cloudapi::ImportJob>>> listImports(const std::string& companyId,
                                                                      bool ongoing);
  Status dismissImportFlag(const std::string& jobId);
  // Downloads the file first, then asks where to save it (askWhere gives
  // an empty path when the user cancels, and then so does this).
  using SaveDialog = std::function<Result<std::string>(const std::string& suggestedName)>;
  Result<std::string> downloadImportCSV(const std::string& jobId, const std::string& kind,
                                        const SaveDialog& askWhere);

 private:
  // (Re)builds tokens and the cloud client for url.
  void connect(const std::string& url) REQUIRES(mu_);
  // An error when startup stopped before the settings were loaded.
  Status requireStarted() const REQUIRES(mu_);
  // Saves the settings as change leaves them, then takes them; nothing
  // changes when they cannot be written.
  Status changeConfig(const std::function<void(store::Config&)>& change) REQUIRES(mu_);

  std::shared_ptr<store::CredentialStore> credentials_;
  Mutex mu_;
  std::string configDir_ GUARDED_BY(mu_);
  store::Config cfg_ GUARDED_BY(mu_);
  store::Preferences prefs_ GUARDED_BY(mu_);
  std::shared_ptr<store::TokenStore> tokens_ GUARDED_BY(mu_);
  std::shared_ptr<cloudapi::Client> client_ GUARDED_BY(mu_);  // copied out for use without it
  std::string orgID_ GUARDED_BY(mu_);
  std::optional<Error> startupErr_ GUARDED_BY(mu_);  // why startup stopped early
  bool started_ GUARDED_BY(mu_) = false;
};

}  // namespace tavrix

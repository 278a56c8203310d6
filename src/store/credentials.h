// The session token's custody: a credential store keyed by service name and
// account (the server URL), and the TokenStore wrapper the app uses.
//
// Tokens are never written to a plain file: without a working store the
// wrapper reports its errors and the app keeps the token in memory only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace tavrix::store {

extern const Error ErrNotFound;        // "secret not found in keyring"
extern const char* const ServiceName;  // "tavrix-sync-agent"

// One secret per (service, account). Implementations are thread-safe.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Status set(const std::string& service, const std::string& account,
                     const std::string& secret) = 0;
  // ErrNotFound when there is no such secret.
  virtual Result<std::string> get(const std::string& service, const std::string& account) = 0;
  // ErrNotFound when there is no such secret.
  virtual Status remove(const std::string& service, const std::string& account) = 0;
};

// The operating system's store: on Linux the Secret Service (GNOME Keyring,
// KWallet) over D-Bus, through libsecret; on Windows one generic credential
// of the Credential Manager per account, named service + ":" + account.
std::shared_ptr<CredentialStore> newPlatformStore();

// Kept in memory; for tests and as a stand-in where no store runs.
class MemoryStore : public CredentialStore {
 public:
  Status set(const std::string& service, const std::string& account,
             const std::string& secret) override;
  Result<std::string> get(const std::string& service, const std::string& account) override;
  Status remove(const std::string& service, const std::string& account) override;

 private:
  Mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_ GUARDED_BY(mu_);
};

// The token of one server URL (the account, exactly as configured).
class TokenStore {
 public:
  TokenStore(std::shared_ptr<CredentialStore> store, std::string account)
      : store_(std::move(store)), account_(std::move(account)) {}

  Status SaveToken(const std::string& token);
  // An empty token and no error when none is stored.
  Result<std::string> LoadToken();
  // Success when none is stored.
  Status DeleteToken();

  const std::string& account() const { return account_; }

 private:
  std::shared_ptr<CredentialStore> store_;
  std::string account_;
};

}  // namespace tavrix::store

// Windows Credential Manager: one generic credential per account, its target
// "tavrix-sync-agent:" + account, its user name the account, the token's
// bytes its secret, kept on this machine only (not roamed with the profile).
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <fmt/core.h>

#include "base/win32.h"
#include "store/credentials.h"

namespace tavrix::store {

namespace {

// The most a credential's secret may hold since Windows Vista (mingw's
// header still has the older 512). Windows refuses more with a code whose
// sentence says nothing of size, and Wine takes it all.
constexpr size_t kMaxSecretBytes = 5 * 512;

std::wstring targetName(const std::string& service, const std::string& account) {
  return win32::widen(service + ":" + account);
}

class CredentialManagerStore : public CredentialStore {
 public:
  Status set(const std::string& service, const std::string& account,
             const std::string& secret) override {
    if (secret.size() > kMaxSecretBytes)
      return fail(Error::make(fmt::format(
          "the token is {} bytes, more than the {} the Windows Credential Manager holds",
          secret.size(), kMaxSecretBytes)));
    std::wstring target = targetName(service, account);
    std::wstring user = win32::widen(account);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    // The API takes no const blob; it does not write to it.
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&cred, 0)) return fail(win32::error(GetLastError()));
    return {};
  }

  Result<std::string> get(const std::string& service, const std::string& account) override {
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(targetName(service, account).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return fail(ErrNotFound);
      return fail(win32::error(code));
    }
    std::string out(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    CredFree(cred);
    return out;
  }

  Status remove(const std::string& service, const std::string& account) override {
    if (!CredDeleteW(targetName(service, account).c_str(), CRED_TYPE_GENERIC, 0)) {
      DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return fail(ErrNotFound);
      return fail(win32::error(code));
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> newPlatformStore() {
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace tavrix::store

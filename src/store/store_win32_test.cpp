#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/win32.h"
#include "store/config.h"
#include "store/credentials.h"
#include "store/test_platform.h"
#include "store/token_store_check.h"

namespace tavrix::store {

// Windows has no permission bits of this kind; the user's profile folder,
// where the agent keeps its files, is the user's own.
void expectMode(const std::filesystem::path& /*p*/, unsigned /*mode*/) {}

namespace {

TEST(TokenStore, CredentialManagerBackend) { exerciseTokenStore(newPlatformStore()); }

// What another program sees in the Credential Manager: one generic
// credential, named service:account, the account as its user, the token's
// bytes, kept on this machine.
TEST(TokenStore, CredentialManagerHoldsOneGenericCredential) {
  const std::string account = "https://app.tavrix.io/";
  TokenStore t(newPlatformStore(), account);
  ASSERT_TRUE(t.SaveToken("tok-ü"));
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(CredReadW(L"tavrix-sync-agent:https://app.tavrix.io/", CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(win32::narrow(cred->UserName), account);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize),
      "tok-ü");
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  CredFree(cred);

  ASSERT_TRUE(t.DeleteToken());
  EXPECT_FALSE(CredReadW(L"tavrix-sync-agent:https://app.tavrix.io/", CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

// "Not found" is told apart from the store's other errors.
TEST(TokenStore, CredentialManagerNotFound) {
  auto backend = newPlatformStore();
  auto missing = backend->get(ServiceName, "https://none.example");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is(missing.error(), ErrNotFound));
  EXPECT_TRUE(is(backend->remove(ServiceName, "https://none.example").error(), ErrNotFound));
}

// A token longer than a credential holds: refused with a sentence that
// says so (and not the token), and the one saved before is still there.
TEST(TokenStore, CredentialManagerRefusesAnOversizedToken) {
  TokenStore t(newPlatformStore(), "https://big.example/");
  ASSERT_TRUE(t.SaveToken("kept"));
  auto st = t.SaveToken(std::string(2561, 't'));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "save token to keyring: the token is 2561 bytes, more than the 2560 the Windows "
            "Credential Manager holds");
  EXPECT_EQ(*t.LoadToken(), "kept");
  ASSERT_TRUE(t.SaveToken(std::string(2560, 't'))) << "the largest that fits";
  EXPECT_EQ(t.LoadToken()->size(), 2560u);
  ASSERT_TRUE(t.DeleteToken());
}

TEST(Config, DefaultConfigDirIsInTheRoamingAppData) {
  auto dir = DefaultConfigDir();
  ASSERT_TRUE(dir) << dir.error().text();
  auto appdata = getEnv("APPDATA");
  ASSERT_TRUE(appdata);
  EXPECT_EQ(*dir, *appdata + "\\TavrixSyncAgent");
}

}  // namespace
}  // namespace tavrix::store

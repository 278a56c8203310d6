#include "store/credentials.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tavrix::store {
namespace {

// A store whose every call fails, as when no Secret Service answers.
class BrokenStore : public CredentialStore {
 public:
  Status set(const std::string& /*service*/, const std::string& /*account*/,
             const std::string& /*secret*/) override {
    return fail("no secret service");
  }
  Result<std::string> get(const std::string& /*service*/, const std::string& /*account*/) override {
    return fail("no secret service");
  }
  Status remove(const std::string& /*service*/, const std::string& /*account*/) override {
    return fail("no secret service");
  }
};

void exerciseTokenStore(const std::shared_ptr<CredentialStore>& backend) {
  TokenStore plain(backend, "http://127.0.0.1:8080");
  TokenStore slash(backend, "http://127.0.0.1:8080/");
  ASSERT_TRUE(plain.DeleteToken()) << "deleting nothing is fine";
  ASSERT_TRUE(slash.DeleteToken());
  EXPECT_EQ(*plain.LoadToken(), "") << "missing means empty, not an error";

  ASSERT_TRUE(plain.SaveToken("tok-1"));
  ASSERT_TRUE(plain.SaveToken("tok-2"));  // replaces
  EXPECT_EQ(*plain.LoadToken(), "tok-2");
  EXPECT_EQ(*slash.LoadToken(), "") << "a trailing slash is another account";

  ASSERT_TRUE(plain.DeleteToken());
  EXPECT_EQ(*plain.LoadToken(), "");
}

TEST(TokenStore, MemoryBackend) { exerciseTokenStore(std::make_shared<MemoryStore>()); }

TEST(TokenStore, SecretServiceBackend) {
  if (std::getenv("TAVRIX_KEYRING_AVAILABLE") == nullptr)
    GTEST_SKIP() << "needs a session bus with an unlocked keyring (scripts/test provides one)";
  exerciseTokenStore(newSecretServiceStore());
  // A second store object sees what the first saved: the keyring holds it.
  TokenStore a(newSecretServiceStore(), "https://persist.example");
  ASSERT_TRUE(a.SaveToken("survives"));
  TokenStore b(newSecretServiceStore(), "https://persist.example");
  EXPECT_EQ(*b.LoadToken(), "survives");
  ASSERT_TRUE(b.DeleteToken());
}

TEST(TokenStore, FailuresAreWorded) {
  TokenStore t(std::make_shared<BrokenStore>(), "u");
  EXPECT_EQ(t.SaveToken("x").error().text(), "save token to keyring: no secret service");
  EXPECT_EQ(t.LoadToken().error().text(), "load token from keyring: no secret service");
  EXPECT_EQ(t.DeleteToken().error().text(), "delete token from keyring: no secret service");
}

}  // namespace
}  // namespace tavrix::store

#include "store/credentials.h"

#include <gtest/gtest.h>

#include "store/token_store_check.h"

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

TEST(TokenStore, MemoryBackend) { exerciseTokenStore(std::make_shared<MemoryStore>()); }

TEST(TokenStore, FailuresAreWorded) {
  TokenStore t(std::make_shared<BrokenStore>(), "u");
  EXPECT_EQ(t.SaveToken("x").error().text(), "save token to keyring: no secret service");
  EXPECT_EQ(t.LoadToken().error().text(), "load token from keyring: no secret service");
  EXPECT_EQ(t.DeleteToken().error().text(), "delete token from keyring: no secret service");
}

}  // namespace
}  // namespace tavrix::store

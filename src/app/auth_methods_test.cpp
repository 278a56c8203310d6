/*
 * Drives App's sign-in, status check and sign-out against a simulated cloud server, and compares
 * three places after each step: the answer App gives, the token in the credential store and the
 * log. The simulator can be told to fail with a status or to become unreachable, which separates a
 * token the server has rejected from one that merely could not be checked. A second App over the
 * same folder and store stands for a restart.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "applog/test_folder.h"
#include "base/env.h"
#include "sim/cloud/cloud_sim.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

// Saves nothing but remembers what it was asked to keep, as a keyring that
// refuses every write would.
class RefusingStore : public store::CredentialStore {
 public:
  // Notes the secret before failing, so a test learns the real token although it was never stored.
  Status set(const std::string& /*service*/, const std::string& /*account*/,
             const std::string& secret) override {
    std::lock_guard lock(mu);
    offered.push_back(secret);
    return fail("keyring locked");
  }
  // Reading fails too, so App has to start up without a token to restore.
  Result<std::string> get(const std::string& /*service*/, const std::string& /*account*/) override {
    return fail("keyring locked");
  }
  Status remove(const std::string& /*service*/, const std::string& /*account*/) override {
    return fail("keyring locked");
  }
  // Guards offered, in case tokens are saved from more than one thread.
  std::mutex mu;
  std::vector<std::string> offered;
};

class AuthMethodsTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    auto s = cloudsim::CloudSim::create({});
    ASSERT_TRUE(s) << s.error().text();
    sim_ = std::move(*s);
    // Gives the base URL the server listens on, which is known only after it has started.
    auto u = sim_->start();
    ASSERT_TRUE(u);
    // A trailing "/" shows that messages quote the URL as configured.
    serverURL_ = *u + "/";
    creds_ = std::make_shared<store::MemoryStore>();
  }
  void TearDown() override {
    // Goes after the test body, when the App objects local to it have already been destroyed and
    // no longer need the server.
    sim_.reset();
    FolderTest::TearDown();
  }
  // The variable is set only around startup, when the server URL is read. Calling this twice in a
  // test uses the same folder, and by default the same store, so the second App finds what the
  // first left.
  std::unique_ptr<App> start(const std::shared_ptr<store::CredentialStore>& creds = nullptr) {
    setEnv("TAVRIX_SERVER_URL", serverURL_);
    auto app = std::make_unique<App>(App::Options{(dir_ / "cfg").string(), creds ? creds : creds_});
    app->startup(nullptr);
    unsetEnv("TAVRIX_SERVER_URL");
    return app;
  }
  // A missing token and a failed read both come out as "", so an empty result means only that no
  // token could be had.
  std::string stored() { return creds_->get(store::ServiceName, serverURL_).value_or(""); }
  std::string logs() {
    // Copies the text under the lock, since the app's own threads may still be logging.
    std::lock_guard lock(logMu_);
    return logs_;
  }

  std::unique_ptr<cloudsim::CloudSim> sim_;
  std::string serverURL_;
  std::shared_ptr<store::MemoryStore> creds_;
};

TEST_F(AuthMethodsTest, SignInCheckAndDeadToken) {
  auto app = start();
  // Any request would fail now; a signed-out check must not send one.
  sim_->setFault({"500"});
  auto out = app->GetAuthStatus();
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_FALSE(out->SignedIn);
  sim_->clearFault();

  auto refused = app->Login(sim_->demoEmail(), "wrong");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Invalid email or password") << "the service's message alone";

  auto in = app->Login(sim_->demoEmail(), sim_->demoPassword());
  ASSERT_TRUE(in) << in.error().text();
  EXPECT_EQ(marshalJSON(json(*in)),
            R"({"signedIn":true,"email":"demo@tavrix.test","name":"Demo User","role":"owner"})");
  std::string token = stored();
  ASSERT_FALSE(token.empty()) << "saved under the server URL as configured";

  auto status = app->GetAuthStatus();
  ASSERT_TRUE(status && status->SignedIn);

  // The server forgets the session: the next check signs the agent out.
  cloudapi::Client other(serverURL_);
  // A separate client ends the session with the same token, so App still holds it and learns of
  // its death only by asking.
  other.SetToken(token);
  ASSERT_TRUE(other.SignOut());
  auto dead = app->GetAuthStatus();
  ASSERT_TRUE(dead) << dead.error().text();
  EXPECT_FALSE(dead->SignedIn);
  EXPECT_EQ(stored(), "") << "the dead token is deleted from the store";
}

// Takes one signed-in App through an unreachable server and then a 503. Status checks keep the
// token in both cases, while Logout drops it even though the server did not confirm.
TEST_F(AuthMethodsTest, OfflineAndFailingServer) {
  auto app = start();
  ASSERT_TRUE(app->Login(sim_->demoEmail(), sim_->demoPassword()));
  std::string token = stored();

  ASSERT_TRUE(sim_->setUnreachable(true));
  auto login = app->Login(sim_->demoEmail(), sim_->demoPassword());
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().text(), "Can't reach the server at " + serverURL_);
  auto check = app->GetAuthStatus();
  ASSERT_FALSE(check);
  EXPECT_TRUE(is(check.error(), cloudapi::ErrServerUnreachable));
  EXPECT_EQ(stored(), token) << "an unanswered check keeps the token";
  ASSERT_TRUE(sim_->setUnreachable(false));

  sim_->setFault({"503"});
  // An answer with an error status is not a verdict on the token, so this check fails but leaves
  // it stored.
  EXPECT_EQ(app->GetAuthStatus().error().text(), "Service temporarily unavailable");
  EXPECT_EQ(stored(), token);
  auto st = app->Logout();
  ASSERT_FALSE(st) << "the failed sign-out is reported";
  EXPECT_EQ(stored(), "") << "but the agent is signed out locally";
  sim_->clearFault();
  // Succeeds as signed out because Logout removed the token on this side, whatever the server
  // still remembers.
  auto after = app->GetAuthStatus();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->SignedIn);
}

TEST_F(AuthMethodsTest, TokenRestoredAtStartAndDroppedByLogout) {
  {
    // The inner scope destroys this App before the next one opens the same folder.
    auto app = start();
    ASSERT_TRUE(app->Login(sim_->demoEmail(), sim_->demoPassword()));
  }
  auto app = start();
  auto status = app->GetAuthStatus();
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->SignedIn);
  ASSERT_TRUE(app->Logout());
  EXPECT_EQ(stored(), "");
  // A third start proves that the token is gone for later restarts as well, not just for the App
  // that signed out.
  EXPECT_FALSE(start()->GetAuthStatus()->SignedIn);
}

TEST_F(AuthMethodsTest, TokenSurvivesRestartInTheSecretService) {
  if (std::getenv("TAVRIX_KEYRING_AVAILABLE") == nullptr)
    GTEST_SKIP() << "needs a session bus with an unlocked keyring (scripts/test provides one)";
  auto keyring = store::newPlatformStore();
  {
    auto app = start(keyring);
    ASSERT_TRUE(app->Login(sim_->demoEmail(), sim_->demoPassword()));
  }
  // A new store object is used for the restart, so the token has to come from the keyring itself
  // and not from anything the first object held.
  auto app = start(store::newPlatformStore());
  auto status = app->GetAuthStatus();
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->SignedIn);
  // Also clears the test's token out of the real keyring.
  ASSERT_TRUE(app->Logout());
  EXPECT_EQ(*store::TokenStore(keyring, serverURL_).LoadToken(), "");
}

// Collects the error texts of six calls, good and bad, then searches them and the log for the
// password and for each token the store was offered.
TEST_F(AuthMethodsTest, NoSecretInLogsOrErrors) {
  auto refusing = std::make_shared<RefusingStore>();
  auto app = start(refusing);
  std::vector<std::string> errors;
  // Generic, because Login and Logout return different result types.
  auto note = [&](const auto& r) {
    if (!r) errors.push_back(r.error().text());
  };
  const std::string password = sim_->demoPassword();
  // The wrong password contains the right one, so the single search for password below would catch
  // either.
  note(app->Login(sim_->demoEmail(), password + "x"));
  note(app->Login(sim_->demoEmail(), password));
  note(app->GetAuthStatus());
  sim_->setFault({"401"});
  note(app->GetAuthStatus());
  sim_->clearFault();
  note(app->Logout());
  ASSERT_TRUE(sim_->setUnreachable(true));
  note(app->Login(sim_->demoEmail(), password));

  std::string log = logs();
  // With no token offered, the search below would pass without having looked for one.
  ASSERT_FALSE(refusing->offered.empty());
  EXPECT_NE(log.find("persist token: save token to keyring: keyring locked"), std::string::npos)
      << log;
  EXPECT_NE(log.find("delete token: "), std::string::npos) << log;
  // Exactly three of the six calls fail, among them the first, with the wrong password, and the
  // last, with the server unreachable. The count shows that there are error texts to search.
  EXPECT_EQ(errors.size(), 3u);
  std::vector<std::string> secrets = refusing->offered;
  secrets.push_back(password);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const std::string& e : errors) EXPECT_EQ(e.find(secret), std::string::npos) << e;
  }
  // Catches an authorization header written to the log, even with its token cut out.
  EXPECT_EQ(log.find("Bearer"), std::string::npos);
}

}  // namespace
}  // namespace tavrix

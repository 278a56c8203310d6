/*
 * Checks the settings code against real files: the exact bytes written, the order in which file,
 * environment and defaults apply, the wording of errors, and the parsing of .env files. Each test
 * gets its own temporary folder from the fixture. Environment variables belong to the whole
 * process, so the fixture clears TAVRIX_SERVER_URL on both sides of a test, and tests that use
 * other variables unset them themselves.
 */
#include "store/config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/env.h"
#include "store/test_platform.h"

namespace tavrix::store {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps parallel or repeated runs apart, and the test's name shows which
    // test a leftover folder belongs to. The folder itself is not created here: write() or the
    // code under test does that.
    dir_ = fs::temp_directory_path() /
           ("config-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // A value inherited from the developer's shell would otherwise replace the default URL that
    // several tests expect.
    unsetEnv("TAVRIX_SERVER_URL");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    unsetEnv("TAVRIX_SERVER_URL");
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the code under test reads it.
  static void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << s;
  }
  fs::path dir_;
};

TEST_F(ConfigTest, EncodingIsByteExact) {
  EXPECT_EQ(encodeConfig({"https://x.example/a?b=<c>&d", "localhost", 9000, ""}),
            "{\n  \"serverUrl\": \"https://x.example/a?b=\\u003cc\\u003e\\u0026d\",\n"
            "  \"tallyHost\": \"localhost\",\n  \"tallyPort\": 9000\n}");
  EXPECT_EQ(encodeConfig({"u", "h", 1, "v0.9.0"}),
            "{\n  \"serverUrl\": \"u\",\n  \"tallyHost\": \"h\",\n  \"tallyPort\": 1,\n"
            "  \"dismissedUpdateVersion\": \"v0.9.0\"\n}");
}

TEST_F(ConfigTest, FirstLoadWritesDefaultsWithTrimmedEnvironmentURL) {
  setEnv("TAVRIX_SERVER_URL", "  http://127.0.0.1:8080 \n");
  // The folder does not exist yet, so this one call covers creating the folder, writing the file
  // and returning the filled-in settings.
  auto cfg = LoadConfig((dir_ / "TavrixSyncAgent").string());
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->ServerURL, "http://127.0.0.1:8080");
  EXPECT_EQ(cfg->TallyHost, "localhost");
  EXPECT_EQ(cfg->TallyPort, 9000);
  fs::path file = dir_ / "TavrixSyncAgent" / "config.json";
  EXPECT_EQ(read(file),
            "{\n  \"serverUrl\": \"http://127.0.0.1:8080\",\n  \"tallyHost\": \"localhost\",\n"
            "  \"tallyPort\": 9000\n}");
  expectMode(file, 0600);
  expectMode((dir_ / "TavrixSyncAgent"), 0700);

  // The first load stored the trimmed URL, so this later value of the variable must have no
  // effect.
  setEnv("TAVRIX_SERVER_URL", "http://elsewhere");
  EXPECT_EQ(LoadConfig((dir_ / "TavrixSyncAgent").string())->ServerURL, "http://127.0.0.1:8080")
      << "once written, the file wins over the variable";
}

// The file holds only a zero port, so the URL and host come from absent keys and the port from the
// zero rule. The last check compares the file's text to show that the defaults stay in memory.
TEST_F(ConfigTest, DefaultsFillGapsWithoutRewriting) {
  write(dir_ / "config.json", R"({"tallyPort": 0})");
  auto cfg = LoadConfig(dir_.string());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->ServerURL, DefaultServerURL);
  EXPECT_EQ(cfg->TallyHost, "localhost");
  EXPECT_EQ(cfg->TallyPort, 9000);
  EXPECT_EQ(read(dir_ / "config.json"), R"({"tallyPort": 0})");
}

// The odd spellings are accepted on reading, and the unknown key "other" is ignored. Saving builds
// the file afresh from the four settings, so "other" disappears and the keys get their usual case.
TEST_F(ConfigTest, KeysMatchWithoutCaseAndWritesUseCanonicalKeys) {
  write(
      dir_ / "config.json",
      R"({"SERVERURL":"http://a","TALLYHOST":"tally.lan","TallyPort":9100,"DISMISSEDUPDATEVERSION":"v1.0.0","other":true})");
  auto cfg = LoadConfig(dir_.string());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->ServerURL, "http://a");
  EXPECT_EQ(cfg->TallyHost, "tally.lan");
  EXPECT_EQ(cfg->TallyPort, 9100);
  EXPECT_EQ(cfg->DismissedUpdateVersion, "v1.0.0");
  // The empty last argument clears the dismissed version that was just loaded, so its key must be
  // missing from the file.
  ASSERT_TRUE(SaveConfig(dir_.string(), cfg->ServerURL, cfg->TallyHost, cfg->TallyPort, ""));
  EXPECT_EQ(read(dir_ / "config.json"),
            "{\n  \"serverUrl\": \"http://a\",\n  \"tallyHost\": \"tally.lan\",\n  \"tallyPort\": "
            "9100\n}");
}

// The cases are a string where a number belongs, text that is cut short, an array instead of an
// object, and a fraction for an integer. Only the start of each message is compared, which leaves
// the rest of the parser's wording free.
TEST_F(ConfigTest, UnreadableFilesAreReportedAndLeftAlone) {
  struct Case {
    std::string body, prefix;
  } cases[] = {
      {R"({"tallyPort":"9000"})",
       "parse " + dir_.string() + "/config.json" + ": json: cannot unmarshal string"},
      {R"({"serverUrl": )", "parse " + dir_.string() + "/config.json" + ": "},
      {R"([1,2])", "parse " + dir_.string() + "/config.json" + ": json: cannot unmarshal array"},
      {R"({"tallyPort": 1.5})", "parse "},
  };
  for (const auto& c : cases) {
    write(dir_ / "config.json", c.body);
    auto cfg = LoadConfig(dir_.string());
    ASSERT_FALSE(cfg) << c.body;
    EXPECT_EQ(cfg.error().text().rfind(c.prefix, 0), 0u) << cfg.error().text();
    // The body must survive the failed load, so that the user can still repair it by hand.
    EXPECT_EQ(read(dir_ / "config.json"), c.body);
  }
  write(dir_ / "config.json", "null");
  EXPECT_TRUE(LoadConfig(dir_.string())) << "null decodes to an empty record";
}

TEST_F(ConfigTest, SaveFailuresAreWorded) {
  write(dir_ / "blocker", "x");
  // A regular file stands where a parent folder is needed, so creating the folders fails before
  // anything is written.
  auto st = SaveConfig((dir_ / "blocker" / "sub").string(), "u", "h", 1, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("create config dir: ", 0), 0u) << st.error().text();
  fs::create_directories(dir_ / "ro");
  // Here the folder exists and the first step passes; the rename then fails because a file cannot
  // replace a directory.
  fs::create_directories(dir_ / "ro" / "config.json" / "x");  // a folder where the file should be
  auto st2 = SaveConfig((dir_ / "ro").string(), "u", "h", 1, "");
  ASSERT_FALSE(st2);
  EXPECT_EQ(st2.error().text().rfind("write config: ", 0), 0u) << st2.error().text();
}

TEST_F(ConfigTest, OversizedFileIsUnreadableNotLoaded) {
  // The text is valid JSON with 2,097,152 filler characters, twice the limit of 1,048,576 bytes,
  // so its size alone causes the failure.
  std::string big = R"({"serverUrl":")" + std::string(2 << 20, 'x') + R"("})";
  write(dir_ / "config.json", big);
  auto cfg = LoadConfig(dir_.string());
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().text(),
            "read config: " + dir_.string() + "/config.json" + ": larger than 1048576 bytes");
  EXPECT_EQ(fs::file_size(dir_ / "config.json"), big.size()) << "left alone";
}

// The same URL can come from three places, and each part sets up one of them. The user name,
// password, query and fragment must be gone from the text, while the port and path stay.
TEST_F(ConfigTest, ServerURLSourceIsNamedWithoutSecrets) {
  EXPECT_EQ(describeServerURLSource(DefaultServerURL), "");
  EXPECT_EQ(
      describeServerURLSource("https://user:pw@stored.example:8443/base?token=t#f"),
      R"(server URL "https://stored.example:8443/base" (from the settings, not the built-in default))");

  setEnv("TAVRIX_SERVER_URL", " https://env.example ");
  EXPECT_EQ(
      describeServerURLSource("https://env.example"),
      R"(server URL "https://env.example" (from TAVRIX_SERVER_URL in the environment, not the built-in default))");
  // LoadDotEnv skips variables that are already set, so the value from .env could not take effect
  // without this.
  unsetEnv("TAVRIX_SERVER_URL");

  write(dir_ / ".env", "TAVRIX_SERVER_URL=http://a:b@evil.example/x?k=v\n");
  LoadDotEnv((dir_ / ".env").string());
  EXPECT_EQ(
      describeServerURLSource("http://a:b@evil.example/x?k=v"),
      R"(server URL "http://evil.example/x" (from TAVRIX_SERVER_URL in a .env file, not the built-in default))");
}

// Each line covers one parsing rule: an optional "export", blanks around the equals sign, a
// carriage return at the end, and a split at the first equals sign only. Lines without a key or an
// equals sign are skipped without stopping the rest.
TEST_F(ConfigTest, DotEnvLines) {
  const char* names[] = {"TVX_A", "TVX_B", "TVX_C", "TVX_D", "TVX_E", "TVX_PRESET", "TVX_AFTER"};
  for (const auto* n : names) unsetEnv(n);
  setEnv("TVX_PRESET", "kept");
  write(dir_ / ".env",
        "# comment\n"
        "\n"
        "export TVX_A   =   \"quoted value\"  \r\n"
        "TVX_B='a=b'\n"
        "TVX_C=value # not a comment\n"
        "TVX_D=\"'mixed\"'\n"
        "TVX_E=in\"side\n"
        "no equals sign\n"
        " = empty key\n"
        "TVX_PRESET=overwritten\n"
        "TVX_AFTER=last line without newline");
  LoadDotEnv((dir_ / ".env").string());
  auto env = [](const char* n) { return getEnv(n).value_or("<unset>"); };
  EXPECT_EQ(env("TVX_A"), "quoted value");
  EXPECT_EQ(env("TVX_B"), "a=b");
  EXPECT_EQ(env("TVX_C"), "value # not a comment");
  // Quotes of both kinds are stripped from the ends even when they do not pair up: "'mixed"'
  // becomes mixed. The quote inside TVX_E stays.
  EXPECT_EQ(env("TVX_D"), "mixed");
  EXPECT_EQ(env("TVX_E"), "in\"side");
  EXPECT_EQ(env("TVX_PRESET"), "kept");
  EXPECT_EQ(env("TVX_AFTER"), "last line without newline");
  for (const auto* n : names) unsetEnv(n);
}

TEST_F(ConfigTest, DotEnvStopsAtOverlongLine) {
  unsetEnv("TVX_BEFORE");
  unsetEnv("TVX_BEYOND");
  // The 70,000-character line ends the reading: the variable before it stays set, and neither it
  // nor the one after it is set.
  write(dir_ / ".env", "TVX_BEFORE=1\nTVX_LONG=" + std::string(70000, 'x') + "\nTVX_BEYOND=1\n");
  LoadDotEnv((dir_ / ".env").string());
  EXPECT_TRUE(getEnv("TVX_BEFORE"));
  EXPECT_FALSE(getEnv("TVX_LONG"));
  EXPECT_FALSE(getEnv("TVX_BEYOND"));
  LoadDotEnv((dir_ / "missing.env").string());  // silent
  unsetEnv("TVX_BEFORE");
}

}  // namespace
}  // namespace tavrix::store

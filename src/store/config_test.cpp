#include "store/config.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tavrix::store {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ::unsetenv("TAVRIX_SERVER_URL");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    ::unsetenv("TAVRIX_SERVER_URL");
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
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
  ::setenv("TAVRIX_SERVER_URL", "  http://127.0.0.1:8080 \n", 1);
  auto cfg = LoadConfig((dir_ / "TavrixSyncAgent").string());
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->ServerURL, "http://127.0.0.1:8080");
  EXPECT_EQ(cfg->TallyHost, "localhost");
  EXPECT_EQ(cfg->TallyPort, 9000);
  fs::path file = dir_ / "TavrixSyncAgent" / "config.json";
  EXPECT_EQ(read(file),
            "{\n  \"serverUrl\": \"http://127.0.0.1:8080\",\n  \"tallyHost\": \"localhost\",\n"
            "  \"tallyPort\": 9000\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "TavrixSyncAgent").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::setenv("TAVRIX_SERVER_URL", "http://elsewhere", 1);
  EXPECT_EQ(LoadConfig((dir_ / "TavrixSyncAgent").string())->ServerURL, "http://127.0.0.1:8080")
      << "once written, the file wins over the variable";
}

TEST_F(ConfigTest, DefaultsFillGapsWithoutRewriting) {
  write(dir_ / "config.json", R"({"tallyPort": 0})");
  auto cfg = LoadConfig(dir_.string());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->ServerURL, DefaultServerURL);
  EXPECT_EQ(cfg->TallyHost, "localhost");
  EXPECT_EQ(cfg->TallyPort, 9000);
  EXPECT_EQ(read(dir_ / "config.json"), R"({"tallyPort": 0})");
}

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
  ASSERT_TRUE(SaveConfig(dir_.string(), cfg->ServerURL, cfg->TallyHost, cfg->TallyPort, ""));
  EXPECT_EQ(read(dir_ / "config.json"),
            "{\n  \"serverUrl\": \"http://a\",\n  \"tallyHost\": \"tally.lan\",\n  \"tallyPort\": "
            "9100\n}");
}

TEST_F(ConfigTest, UnreadableFilesAreReportedAndLeftAlone) {
  struct Case {
    std::string body, prefix;
  } cases[] = {
      {R"({"tallyPort":"9000"})",
       "parse " + (dir_ / "config.json").string() + ": json: cannot unmarshal string"},
      {R"({"serverUrl": )", "parse " + (dir_ / "config.json").string() + ": "},
      {R"([1,2])", "parse " + (dir_ / "config.json").string() + ": json: cannot unmarshal array"},
      {R"({"tallyPort": 1.5})", "parse "},
  };
  for (const auto& c : cases) {
    write(dir_ / "config.json", c.body);
    auto cfg = LoadConfig(dir_.string());
    ASSERT_FALSE(cfg) << c.body;
    EXPECT_EQ(cfg.error().text().rfind(c.prefix, 0), 0u) << cfg.error().text();
    EXPECT_EQ(read(dir_ / "config.json"), c.body);
  }
  write(dir_ / "config.json", "null");
  EXPECT_TRUE(LoadConfig(dir_.string())) << "null decodes to an empty record";
}

TEST_F(ConfigTest, SaveFailuresAreWorded) {
  write(dir_ / "blocker", "x");
  auto st = SaveConfig((dir_ / "blocker" / "sub").string(), "u", "h", 1, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("create config dir: ", 0), 0u) << st.error().text();
  fs::create_directories(dir_ / "ro");
  fs::create_directories(dir_ / "ro" / "config.json" / "x");  // a folder where the file should be
  auto st2 = SaveConfig((dir_ / "ro").string(), "u", "h", 1, "");
  ASSERT_FALSE(st2);
  EXPECT_EQ(st2.error().text().rfind("write config: ", 0), 0u) << st2.error().text();
}

TEST_F(ConfigTest, OversizedFileIsUnreadableNotLoaded) {
  std::string big = R"({"serverUrl":")" + std::string(2 << 20, 'x') + R"("})";
  write(dir_ / "config.json", big);
  auto cfg = LoadConfig(dir_.string());
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().text(),
            "read config: " + (dir_ / "config.json").string() + ": larger than 1048576 bytes");
  EXPECT_EQ(fs::file_size(dir_ / "config.json"), big.size()) << "left alone";
}

int openFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) n++;
  return n;
}

TEST_F(ConfigTest, FailedSyncClosesTheFileAndKeepsTheOldOne) {
  write(dir_ / "config.json", "{}");
  // /dev/null takes writes but refuses fsync.
  fs::create_symlink("/dev/null", dir_ / "config.json.tmp");
  int before = openFiles();
  auto st = SaveConfig(dir_.string(), "u", "h", 1, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(
      st.error().text().rfind("write config: write " + (dir_ / "config.json.tmp").string(), 0), 0u)
      << st.error().text();
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(read(dir_ / "config.json"), "{}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "config.json.tmp")));

  ASSERT_TRUE(SaveConfig(dir_.string(), "u", "h", 1, ""));
  EXPECT_EQ(openFiles(), before);
  EXPECT_EQ(read(dir_ / "config.json"), encodeConfig({"u", "h", 1, ""}));
}

TEST_F(ConfigTest, ServerURLSourceIsNamedWithoutSecrets) {
  EXPECT_EQ(describeServerURLSource(DefaultServerURL), "");
  EXPECT_EQ(
      describeServerURLSource("https://user:pw@stored.example:8443/base?token=t#f"),
      R"(server URL "https://stored.example:8443/base" (from the settings, not the built-in default))");

  ::setenv("TAVRIX_SERVER_URL", " https://env.example ", 1);
  EXPECT_EQ(
      describeServerURLSource("https://env.example"),
      R"(server URL "https://env.example" (from TAVRIX_SERVER_URL in the environment, not the built-in default))");
  ::unsetenv("TAVRIX_SERVER_URL");

  write(dir_ / ".env", "TAVRIX_SERVER_URL=http://a:b@evil.example/x?k=v\n");
  LoadDotEnv((dir_ / ".env").string());
  EXPECT_EQ(
      describeServerURLSource("http://a:b@evil.example/x?k=v"),
      R"(server URL "http://evil.example/x" (from TAVRIX_SERVER_URL in a .env file, not the built-in default))");
}

TEST_F(ConfigTest, DefaultConfigDir) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved = oldXdg ? oldXdg : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(*DefaultConfigDir(), "/tmp/xdg/TavrixSyncAgent");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_FALSE(DefaultConfigDir());
  ::unsetenv("XDG_CONFIG_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("HOME");
  auto none = DefaultConfigDir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text().rfind("resolve user config dir: ", 0), 0u);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*DefaultConfigDir(), "/home/u/.config/TavrixSyncAgent");
  ::setenv("HOME", home.c_str(), 1);
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(ConfigTest, DotEnvLines) {
  const char* names[] = {"TVX_A", "TVX_B",      "TVX_C",     "TVX_D",
                         "TVX_E", "TVX_PRESET", "TVX_EMPTY", "TVX_AFTER"};
  for (const auto* n : names) ::unsetenv(n);
  ::setenv("TVX_PRESET", "kept", 1);
  ::setenv("TVX_EMPTY", "", 1);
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
        "TVX_EMPTY=overwritten\n"
        "TVX_AFTER=last line without newline");
  LoadDotEnv((dir_ / ".env").string());
  auto env = [](const char* n) { return std::string(std::getenv(n) ? std::getenv(n) : "<unset>"); };
  EXPECT_EQ(env("TVX_A"), "quoted value");
  EXPECT_EQ(env("TVX_B"), "a=b");
  EXPECT_EQ(env("TVX_C"), "value # not a comment");
  EXPECT_EQ(env("TVX_D"), "mixed");
  EXPECT_EQ(env("TVX_E"), "in\"side");
  EXPECT_EQ(env("TVX_PRESET"), "kept");
  EXPECT_EQ(env("TVX_EMPTY"), "");
  EXPECT_EQ(env("TVX_AFTER"), "last line without newline");
  for (const auto* n : names) ::unsetenv(n);
}

TEST_F(ConfigTest, DotEnvStopsAtOverlongLine) {
  ::unsetenv("TVX_BEFORE");
  ::unsetenv("TVX_BEYOND");
  write(dir_ / ".env", "TVX_BEFORE=1\nTVX_LONG=" + std::string(70000, 'x') + "\nTVX_BEYOND=1\n");
  LoadDotEnv((dir_ / ".env").string());
  EXPECT_NE(std::getenv("TVX_BEFORE"), nullptr);
  EXPECT_EQ(std::getenv("TVX_LONG"), nullptr);
  EXPECT_EQ(std::getenv("TVX_BEYOND"), nullptr);
  LoadDotEnv((dir_ / "missing.env").string());  // silent
  ::unsetenv("TVX_BEFORE");
}

}  // namespace
}  // namespace tavrix::store

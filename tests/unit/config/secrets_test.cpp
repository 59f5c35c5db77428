/*
 * Checks where the secrets are read from, which of them must be present, and the form of the
 * database connection text. The fixture gives each test a clean environment and a credentials
 * directory, which LoadSecrets sees only once the test sets CREDENTIALS_DIRECTORY.
 */
#include "config/secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zeltra::config {
namespace {

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables set by the caller's shell or by an earlier test would change the results; TearDown
    // leaves them set, so they are cleared here.
    for (const char* name : kVariables) unsetenv(name);
    unsetenv("CREDENTIALS_DIRECTORY");
    // The process id keeps test programs that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("zeltra-credentials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void writeFile(const char* name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  static constexpr const char* kVariables[] = {"ZELTRA_DB_PASSWORD", "ZELTRA_ADMIN_PASSWORD",
                                               "ZELTRA_SIGNING_KEY", "ZELTRA_SESSION_KEY"};
  std::filesystem::path dir_;
};

TEST_F(SecretsTest, CredentialFilesWinOverEnvironment) {
  setenv("ZELTRA_SIGNING_KEY", "from-env", 1);
  setenv("ZELTRA_SESSION_KEY", "session-env", 1);
  writeFile("signing_key", "from-file\n");
  setenv("CREDENTIALS_DIRECTORY", dir_.c_str(), 1);

  Secrets secrets = LoadSecrets();
  EXPECT_EQ(secrets.signingKey, "from-file");    // one trailing line feed dropped
  EXPECT_EQ(secrets.sessionKey, "session-env");  // no file: the environment
  // Neither a file nor a variable gives this password: it stays empty, and MissingSecret does not
  // count it as missing.
  EXPECT_EQ(secrets.AdminPassword, "");
  EXPECT_EQ(MissingSecret(secrets), std::nullopt);
}

TEST_F(SecretsTest, MissingKeysAreNamedWithoutValues) {
  struct Case {
    const char* signing;
    const char* session;
    std::optional<std::string> missing;
  };
  const Case cases[] = {
      {"", "s", "signing_key (ZELTRA_SIGNING_KEY)"},
      {"k", "", "session_key (ZELTRA_SESSION_KEY)"},
      {"k", "s", std::nullopt},
  };
  for (const auto& c : cases) {
    Secrets secrets{
        .dbPassword = "", .AdminPassword = "", .signingKey = c.signing, .sessionKey = c.session};
    EXPECT_EQ(MissingSecret(secrets), c.missing) << c.signing << "/" << c.session;
  }
}

// The port and the rest of the database name are left open; only the fixed parts of the text are
// compared.
TEST_F(SecretsTest, ConnectionTextHasTheMySQLClientForm) {
  Secrets secrets{.dbPassword = "pw", .AdminPassword = "", .signingKey = "", .sessionKey = ""};
  std::string text = DBConnection(secrets);
  EXPECT_TRUE(text.starts_with("root:pw@tcp(127.0.0.1:")) << text;
  EXPECT_NE(text.find(")/zeltra_"), std::string::npos) << text;
}

}  // namespace
}  // namespace zeltra::config

#include "config/secrets.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings.hpp"

namespace zeltra::config {
namespace {

std::optional<std::string> readCredentialFile(const char* name) {
  const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string value{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

std::string readSecret(const char* fileName, const char* variable) {
  if (auto fromFile = readCredentialFile(fileName)) return *fromFile;
  const char* value = std::getenv(variable);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

Secrets LoadSecrets() {
  return Secrets{
      .dbPassword = readSecret("db_password", "ZELTRA_DB_PASSWORD"),
      .AdminPassword = readSecret("admin_password", "ZELTRA_ADMIN_PASSWORD"),
      .signingKey = readSecret("signing_key", "ZELTRA_SIGNING_KEY"),
      .sessionKey = readSecret("session_key", "ZELTRA_SESSION_KEY"),
  };
}

std::optional<std::string> MissingSecret(const Secrets& secrets) {
  if (secrets.signingKey.empty()) return "signing_key (ZELTRA_SIGNING_KEY)";
  if (secrets.sessionKey.empty()) return "session_key (ZELTRA_SESSION_KEY)";
  return std::nullopt;
}

std::string DBConnection(const Secrets& secrets, std::string_view database) {
  return fmt::format("{}:{}@tcp({}:{})/{}", kDBUser, secrets.dbPassword, kDBHost, kDBPort,
                     database);
}

std::string DataSource(const Secrets& secrets, std::string_view database) {
  // The application's transactions see what others committed before each statement
  // and lock the rows they find, not the gaps between them: the bookkeeping hooks
  // hold a teacher's row before they sum its activities, and must then read the
  // latest; and joins added and removed at once do not deadlock on gaps.
  std::string_view isolation = DBConnectionOpts.find("tx_isolation=") == std::string_view::npos
                                   ? "&tx_isolation=READ-COMMITTED"
                                   : "";
  return fmt::format("{}?{}{}", DBConnection(secrets, database), DBConnectionOpts, isolation);
}

}  // namespace zeltra::config

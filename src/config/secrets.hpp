// The secrets a deployment supplies: they have no built-in value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"

namespace zeltra::config {

struct Secrets {
  std::string dbPassword;
  std::string AdminPassword;  // empty: no login can succeed
  std::string signingKey;
  std::string sessionKey;
};

// Reads each secret from the file of its name in $CREDENTIALS_DIRECTORY (systemd's
// LoadCredential=), else from its environment variable:
//   db_password    ZELTRA_DB_PASSWORD
//   admin_password ZELTRA_ADMIN_PASSWORD
//   signing_key    ZELTRA_SIGNING_KEY
//   session_key    ZELTRA_SESSION_KEY
// A missing secret reads as empty. One line feed at the end of a file is dropped.
Secrets LoadSecrets();

// The name of the first secret that start-up cannot do without and that is empty,
// or nothing when all are there.
std::optional<std::string> MissingSecret(const Secrets& secrets);

// DBConnection: "user:password@tcp(host:port)/name", for the built-in database or
// another one on the same server. Holds the password: never log it.
std::string DBConnection(const Secrets& secrets, std::string_view database = kDBName);

// The whole data-source text: DBConnection, "?" and DBConnectionOpts, with
// tx_isolation=READ-COMMITTED unless the options choose another.
std::string DataSource(const Secrets& secrets, std::string_view database = kDBName);

}  // namespace zeltra::config

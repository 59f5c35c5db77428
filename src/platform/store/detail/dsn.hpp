// The data-source text: "user:password@tcp(host:port)/database?name=value&...".
// The host may be a list, "tcp(db1,db2,db3:port)": the nodes of one cluster.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/store/value.hpp"

namespace zeltra::store {

struct DataSource {
  std::string user;
  std::string password;
  std::string host = "127.0.0.1";
  std::vector<std::string> hosts{"127.0.0.1"};  // the list; `host` is its first
  std::uint16_t port = 3306;
  std::string database;
  std::string charset;     // "charset": SET NAMES on every connection
  bool parseTime = false;  // "parseTime": date-time columns read as date-times
  bool localTime = false;  // "loc=Local"; otherwise UTC
  unsigned connectTimeoutSeconds = 0;
  unsigned readTimeoutSeconds = 0;
  unsigned writeTimeoutSeconds = 0;
  // Options the client does not know: sent as "SET name=value" on every connection.
  std::vector<std::pair<std::string, std::string>> sessionVariables;
};

// Parses the text, or gives an error that never repeats the password.
Result<DataSource> ParseDataSource(const std::string& text);

}  // namespace zeltra::store

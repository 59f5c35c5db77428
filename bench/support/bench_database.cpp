/*
 * Builds data-source text from the loaded secrets and opens store handles or single connections
 * with it, turning a refusal into an exception. FreshDatabase goes through Exec with no database
 * selected, since the one it names may not exist yet, and only then opens a handle.
 */
#include "support/bench_database.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "config/secrets.hpp"
#include "platform/store/detail/connection.hpp"
#include "platform/store/detail/dsn.hpp"

namespace zeltra::bench {

std::string DataSource(const std::string& database) {
  return config::DataSource(config::LoadSecrets(), database);
}

store::DB Open(const std::string& database) {
  auto opened = store::DB::Open(DataSource(database));
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

void Exec(const std::string& database, const std::string& sql) {
  auto connection = store::Connection::Open(store::ParseDataSource(DataSource(database)).value());
  if (!connection) throw std::runtime_error(connection.error().message);
  auto ran = (*connection)->RunText(sql);
  if (!ran) throw std::runtime_error(sql + ": " + ran.error().message);
}

store::DB FreshDatabase(const std::string& database) {
  // IF EXISTS lets the first run on a server pass.
  Exec("", fmt::format("DROP DATABASE IF EXISTS `{}`", database));
  Exec("", fmt::format("CREATE DATABASE `{}`", database));
  return Open(database);
}

}  // namespace zeltra::bench

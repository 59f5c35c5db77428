/*
 * Gives tests a MariaDB database to work on and direct ways to run SQL in it. Exec and QueryColumn
 * each open a connection for the one call, so session state such as variables or an open
 * transaction does not carry over to the next. A statement that fails is thrown as
 * std::runtime_error.
 */
#include "support/test_database.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/secrets.hpp"
#include "platform/store/detail/connection.hpp"
#include "platform/store/detail/dsn.hpp"

namespace zeltra::testing {
namespace {

store::DB open(const std::string& database) {
  auto opened = store::DB::Open(DataSource(database));
  if (!opened) throw std::runtime_error("test database: " + opened.error().message);
  return std::move(*opened);
}

}  // namespace

std::string DataSource(const std::string& database) {
  return config::DataSource(config::LoadSecrets(), database);
}

store::DB FreshDatabase(const std::string& database) {
  // Both statements run with no database selected, since the named one may not exist yet. The drop
  // comes first, or the create would fail on what an earlier run left.
  Exec("", fmt::format("DROP DATABASE IF EXISTS `{}`", database));
  Exec("", fmt::format("CREATE DATABASE `{}`", database));
  return open(database);
}

void Exec(const std::string& database, const std::string& sql) {
  auto connection = store::Connection::Open(store::ParseDataSource(DataSource(database)).value());
  if (!connection) throw std::runtime_error("test database: " + connection.error().message);
  auto ran = (*connection)->RunText(sql);
  if (!ran) throw std::runtime_error("test database: " + sql + ": " + ran.error().message);
}

std::vector<std::string> QueryColumn(const std::string& database, const std::string& sql) {
  auto connection = store::Connection::Open(store::ParseDataSource(DataSource(database)).value());
  auto& conn = *connection.value();
  std::vector<std::string> values;
  auto ran = conn.Run(sql, {}, {store::CellKind::Text}, [&](const std::vector<store::Cell>& cells) {
    // SQL NULL becomes the text NULL, so the caller cannot tell it from a cell holding that word.
    values.emplace_back(cells[0].null ? "NULL" : std::string(cells[0].text));
  });
  if (!ran) throw std::runtime_error(ran.error().message);
  return values;
}

}  // namespace zeltra::testing

#include "support/test_database.hpp"

#include "config/secrets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zeltra::testing {
namespace {

store::DB open(const std::string& database) {
  auto opened = store::DB::Open(DataSource(database));
  if (auto* error = std::get_if<store::Error>(&opened)) {
    throw std::runtime_error("test database: " + error->message);
  }
  return std::get<store::DB>(std::move(opened));
}

}  // namespace

std::string DataSource(const std::string& database) {
  return config::DataSource(config::LoadSecrets(), database);
}

store::DB FreshDatabase(const std::string& database) {
  store::DB server = open("");
  for (const auto& statement : {fmt::format("DROP DATABASE IF EXISTS `{}`", database),
                                fmt::format("CREATE DATABASE `{}`", database)}) {
    if (auto error = server.Exec(statement).Err()) {
      throw std::runtime_error("test database: " + error->message);
    }
  }
  return open(database);
}

std::vector<std::string> QueryColumn(const std::string& database, const std::string& sql) {
  auto parsed = store::ParseDataSource(DataSource(database));
  auto connection = store::Connection::Open(std::get<store::DataSource>(parsed));
  auto& conn = *std::get<std::unique_ptr<store::Connection>>(connection);
  std::vector<std::string> values;
  auto error = conn.Run(sql, {}, {store::CellKind::Text}, [&](const std::vector<store::Cell>& cells) {
    values.emplace_back(cells[0].null ? "NULL" : std::string(cells[0].text));
  });
  if (error) throw std::runtime_error(error->message);
  return values;
}

}  // namespace zeltra::testing

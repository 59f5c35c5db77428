#include "support/bench_database.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "config/secrets.hpp"

namespace zeltra::bench {

std::string DataSource(const std::string& database) {
  return config::DataSource(config::LoadSecrets(), database);
}

store::DB Open(const std::string& database) {
  auto opened = store::DB::Open(DataSource(database));
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

store::DB FreshDatabase(const std::string& database) {
  store::DB server = Open("");
  for (const auto& statement : {fmt::format("DROP DATABASE IF EXISTS `{}`", database),
                                fmt::format("CREATE DATABASE `{}`", database)}) {
    if (auto error = server.Exec(statement).Err()) throw std::runtime_error(error->message);
  }
  return Open(database);
}

}  // namespace zeltra::bench

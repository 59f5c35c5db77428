// Result rows of Connector/C prepared statements bound to fixed buffers, as one would
// write it by hand: what the benchmarks' direct readers share.
#pragma once

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace zeltra::bench {

using Time = std::chrono::system_clock::time_point;

// Local wall-clock time to a time point, with the zone's offset looked up once per
// hour (mktime on every value would dominate the load, and the store does the same).
inline Time localTime(const MYSQL_TIME& in) {
  using namespace std::chrono;
  static thread_local sys_seconds cachedHour = sys_seconds::min();
  static thread_local seconds offset{0};
  sys_seconds wall = sys_days{year{static_cast<int>(in.year)} / month{in.month} / day{in.day}} +
                     hours{in.hour} + minutes{in.minute} + seconds{in.second};
  auto hour = floor<hours>(wall);
  if (hour != cachedHour) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(in.year) - 1900;
    tm.tm_mon = static_cast<int>(in.month) - 1;
    tm.tm_mday = static_cast<int>(in.day);
    tm.tm_hour = static_cast<int>(in.hour);
    tm.tm_isdst = -1;
    cachedHour = hour;
    offset = duration_cast<seconds>(hour - system_clock::from_time_t(std::mktime(&tm)));
  }
  return time_point_cast<Time::duration>(wall - offset) + microseconds(in.second_part);
}

// A time point as the local wall-clock date-time a DATETIME parameter takes, to the
// second.
inline MYSQL_TIME LocalMySQLTime(Time time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  MYSQL_TIME out{};
  out.year = static_cast<unsigned>(tm.tm_year + 1900);
  out.month = static_cast<unsigned>(tm.tm_mon + 1);
  out.day = static_cast<unsigned>(tm.tm_mday);
  out.hour = static_cast<unsigned>(tm.tm_hour);
  out.minute = static_cast<unsigned>(tm.tm_min);
  out.second = static_cast<unsigned>(tm.tm_sec);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

// Result columns bound to fixed buffers, as one would write it by hand.
class Row {
 public:
  enum Kind { Integer, Text, DateTime };
  explicit Row(std::vector<Kind> kinds) : kinds_(std::move(kinds)), binds_(kinds_.size()) {
    integers_.resize(kinds_.size());
    times_.resize(kinds_.size());
    texts_.resize(kinds_.size());
    lengths_.resize(kinds_.size());
    nulls_.resize(kinds_.size());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      MYSQL_BIND& bind = binds_[i];
      std::memset(&bind, 0, sizeof bind);
      bind.length = &lengths_[i];
      bind.is_null = &nulls_[i];
      if (kinds_[i] == Integer) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &integers_[i];
      } else if (kinds_[i] == Text) {
        texts_[i].resize(256 * 4);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = texts_[i].data();
        bind.buffer_length = static_cast<unsigned long>(texts_[i].size());
      } else {
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &times_[i];
      }
    }
  }
  MYSQL_BIND* Binds() { return binds_.data(); }
  std::uint64_t U(std::size_t i) const {
    return nulls_[i] ? 0 : static_cast<std::uint64_t>(integers_[i]);
  }
  std::int64_t I(std::size_t i) const { return nulls_[i] ? 0 : integers_[i]; }
  std::string S(std::size_t i) const {
    return nulls_[i] ? std::string() : std::string(texts_[i].data(), lengths_[i]);
  }
  Time T(std::size_t i) const { return nulls_[i] ? Time{} : localTime(times_[i]); }
  std::optional<Time> OT(std::size_t i) const {
    return nulls_[i] ? std::nullopt : std::optional<Time>(localTime(times_[i]));
  }

 private:
  std::vector<Kind> kinds_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<long long> integers_;
  std::vector<MYSQL_TIME> times_;
  std::vector<std::vector<char>> texts_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
};

// A connection of its own to `database` on the bench build's server, over TCP, with
// the password in ZELTRA_DB_PASSWORD; a refusal throws.
inline MYSQL* Connect(const std::string& database, const char* charset) {
  MYSQL* mysql = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, charset);
  const char* pass = std::getenv("ZELTRA_DB_PASSWORD");
  std::string host(config::kDBHost), user(config::kDBUser);
  if (!mysql_real_connect(mysql, host.c_str(), user.c_str(), pass ? pass : "", database.c_str(),
                          config::kDBPort, nullptr, 0)) {
    std::string error = mysql_error(mysql);
    mysql_close(mysql);
    throw std::runtime_error(error);
  }
  return mysql;
}

// `sql` prepared on `mysql`; a failure throws.
inline MYSQL_STMT* Prepare(MYSQL* mysql, const std::string& sql) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(mysql_stmt_error(stmt));
  }
  return stmt;
}

// Runs `stmt` with `ids` bound to its placeholders and its result bound to `row`,
// calling `onRow` after each row is fetched into it; a failure throws.
template <typename F>
void Run(MYSQL_STMT* stmt, std::vector<long long>& ids, Row& row, F&& onRow) {
  std::vector<MYSQL_BIND> params(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::memset(&params[i], 0, sizeof params[i]);
    params[i].buffer_type = MYSQL_TYPE_LONGLONG;
    params[i].buffer = &ids[i];
    params[i].is_unsigned = 1;
  }
  if ((!ids.empty() && mysql_stmt_bind_param(stmt, params.data())) || mysql_stmt_execute(stmt) ||
      mysql_stmt_bind_result(stmt, row.Binds())) {
    throw std::runtime_error(mysql_stmt_error(stmt));
  }
  int status;
  while ((status = mysql_stmt_fetch(stmt)) == 0) onRow();
  if (status == 1) throw std::runtime_error(mysql_stmt_error(stmt));
  mysql_stmt_free_result(stmt);
}

}  // namespace zeltra::bench

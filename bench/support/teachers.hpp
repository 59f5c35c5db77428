// Teachers linked to classes and subjects, for the benchmarks that read them: the
// rows written in bulk, and a reader that runs the store's three SELECTs of such a
// load directly with Connector/C prepared statements, into plain structs.
#pragma once

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/plain_records.hpp"

namespace zeltra::bench {

// Fills the migrated `database` with `teachers` teachers, each linked to
// `perTeacher` classes and `perTeacher` subjects of its own.
void SeedTeachers(const std::string& database, int teachers, int perTeacher);

// One connection of its own to `database`, with the three statements prepared as
// the store prepares them for `teachers` owners.
class DirectTeachers {
 public:
  DirectTeachers(const std::string& database, int teachers);
  ~DirectTeachers();
  DirectTeachers(const DirectTeachers&) = delete;
  DirectTeachers& operator=(const DirectTeachers&) = delete;

  // Every teacher with its classes and subjects.
  std::vector<PlainTeacher> Load();
  // Statements sent so far.
  std::uint64_t StatementsSent() const { return statements_; }

 private:
  MYSQL_STMT* prepare(const std::string& sql);
  template <typename F>
  void run(MYSQL_STMT* stmt, std::vector<long long>& ids, Row& row, F&& onRow);

  int placeholders_;
  std::uint64_t statements_ = 0;
  MYSQL* mysql_;
  MYSQL_STMT* teachersStmt_;
  MYSQL_STMT* classes_;
  MYSQL_STMT* subjects_;
};

}  // namespace zeltra::bench

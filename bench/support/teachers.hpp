// Teachers linked to classes and subjects, for the benchmarks that read them: the
// rows written in bulk, and a reader that runs the store's three SELECTs of such a
// load directly with Connector/C prepared statements, into plain structs.
#pragma once

#include <mysql.h>

#include <chrono>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeltra::bench {

using Time = std::chrono::system_clock::time_point;

// Fills the migrated `database` with `teachers` teachers, each linked to
// `perTeacher` classes and `perTeacher` subjects of its own.
void SeedTeachers(const std::string& database, int teachers, int perTeacher);

struct PlainClass {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name;
  std::uint64_t CoordinatorID = 0, MinuterID = 0;
};

struct PlainSubject {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name;
  std::uint64_t DepartmentId = 0, TeacherID = 0;
};

struct PlainTeacher {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name, Surname, Username, Password, Email, TelephoneNumber;
  std::int64_t Hours = 0, CurrHours = 0;
  std::uint64_t TheBossId = 0;
  std::optional<std::vector<PlainClass>> Classes;
  std::optional<std::vector<PlainSubject>> Subjects;
};

class Row;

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

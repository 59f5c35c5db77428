// The records as plain structs, and their rows read from Connector/C prepared
// statements: what the direct readers of the page benchmarks share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/direct_row.hpp"

namespace zeltra::bench {

struct PlainRecord {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
};
struct PlainClass : PlainRecord {
  std::string Name;
  std::uint64_t CoordinatorID = 0, MinuterID = 0;
};
struct PlainSubject : PlainRecord {
  std::string Name;
  std::uint64_t DepartmentId = 0, TeacherID = 0;
};
struct PlainTeacher : PlainRecord {
  std::string Name, Surname, Username, Password, Email, TelephoneNumber;
  std::int64_t Hours = 0, CurrHours = 0;
  std::uint64_t TheBossId = 0;
  std::optional<std::vector<PlainClass>> Classes;  // null when not loaded
  std::optional<std::vector<PlainSubject>> Subjects;
};

inline void ReadHeader(PlainRecord& r, const Row& row) {
  r.ID = row.U(0);
  r.CreatedAt = row.T(1);
  r.UpdatedAt = row.T(2);
  r.DeletedAt = row.OT(3);
}

// The column kinds of each table's rows, in the order the store selects them.
inline Row ClassRow() {
  return Row({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Integer,
              Row::Integer});
}
inline Row SubjectRow() {
  return ClassRow();
}
inline Row TeacherRow() {
  return Row({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Text,
              Row::Text, Row::Text, Row::Text, Row::Text, Row::Integer, Row::Integer,
              Row::Integer});
}

inline void ReadClass(PlainClass& r, const Row& row) {
  ReadHeader(r, row);
  r.Name = row.S(4);
  r.CoordinatorID = row.U(5);
  r.MinuterID = row.U(6);
}
inline void ReadSubject(PlainSubject& r, const Row& row) {
  ReadHeader(r, row);
  r.Name = row.S(4);
  r.DepartmentId = row.U(5);
  r.TeacherID = row.U(6);
}
inline void ReadTeacher(PlainTeacher& r, const Row& row) {
  ReadHeader(r, row);
  r.Name = row.S(4);
  r.Surname = row.S(5);
  r.Username = row.S(6);
  r.Password = row.S(7);
  r.Email = row.S(8);
  r.TelephoneNumber = row.S(9);
  r.Hours = row.I(10);
  r.CurrHours = row.I(11);
  r.TheBossId = row.U(12);
}

}  // namespace zeltra::bench

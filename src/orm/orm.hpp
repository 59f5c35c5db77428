// The remaining staff records, and the database's lifecycle: the shared handle,
// reset and migration.
#pragma once

#include <boost/describe.hpp>
#include <string>

#include "orm/class.hpp"
#include "orm/credential.hpp"
#include "orm/fwd.hpp"
#include "orm/subject.hpp"
#include "orm/teacher.hpp"

namespace zeltra::orm {

struct Department : RecordBase {
  std::string Name;
  List<Subject> Subjects;  // has-many through subjects.department_id
  Many<Teacher> Teachers;  // many-to-many through department_teachers
};
BOOST_DESCRIBE_STRUCT(Department, (RecordBase), (Name, Subjects, Teachers))

// The school; the pages use the one with id 1.
struct School : RecordBase {
  std::string Name;
  std::string Address;
  std::string Domain;
};
BOOST_DESCRIBE_STRUCT(School, (RecordBase), (Name, Address, Domain))

// A problem reported about a teacher. Issues of type 7 go with their teacher.
struct Issue : RecordBase {
  std::string Description;
  std::uint64_t Type = 0;
  bool Reported = false;
  std::uint64_t TeacherID = 0;
  One<orm::Teacher> Teacher;  // belongs-to through teacher_id
};
BOOST_DESCRIBE_STRUCT(Issue, (RecordBase), (Description, Type, Reported, TeacherID, Teacher))

// The instant at or before which every login token is void, set by logout. One row,
// in the database so that every instance of the server sees it.
struct SessionRevocation : RecordBase {
  std::uint64_t RevokedAt = 0;  // seconds since the Unix epoch
};
BOOST_DESCRIBE_STRUCT(SessionRevocation, (RecordBase), (RevokedAt))

struct Student : RecordBase, Credential {
  std::optional<orm::Class> Class;  // kept in memory only, always absent
};
BOOST_DESCRIBE_STRUCT(Student, (RecordBase, Credential), (Class))

// The head of the teaching staff.
struct TheBoss : RecordBase, Credential {
  List<Teacher> Teachers;  // has-many through teachers.the_boss_id
};
BOOST_DESCRIBE_STRUCT(TheBoss, (RecordBase, Credential), (Teachers))

// Administrative staff; Role is one of the codes of kAdministrativeRoles.
struct Administrative : RecordBase, Credential {
  std::int64_t Role = 0;
};
BOOST_DESCRIBE_STRUCT(Administrative, (RecordBase, Credential), (Role))

struct Director : RecordBase, Credential {};
BOOST_DESCRIBE_STRUCT(Director, (RecordBase, Credential), ())

// The one shared store handle, opened at start-up and kept for the life of the
// process; every request goes through it.
extern store::DB currDB;

// Opens the database and checks that the server answers, with the time limits of
// `options` on every connection.
Result<store::DB> New(const std::string& connection, const store::ConnectionOptions& options = {});

// Drops the record tables and empties the join tables of currDB. Failures are
// ignored (the store logs them).
void Reset();

// Creates or extends the tables of every record type; the error is the first failure.
Result<void> AutoMigrate();

}  // namespace zeltra::orm

template <>
struct zeltra::store::Schema<zeltra::orm::Department> {
  static constexpr Relation kRelations[] = {
      HasMany("Subjects", "department_id"),
      ManyToMany("Teachers", "department_teachers", "department_id", "teacher_id"),
  };
};

template <>
struct zeltra::store::Schema<zeltra::orm::Issue> {
  static constexpr Relation kRelations[] = {BelongsTo("Teacher", "teacher_id")};
};

template <>
struct zeltra::store::Schema<zeltra::orm::TheBoss> {
  static constexpr Relation kRelations[] = {HasMany("Teachers", "the_boss_id")};
};

// A class of students, with its coordinating teacher and the one who takes minutes.
#pragma once

#include <boost/describe.hpp>
#include <string>

#include "orm/fwd.hpp"
#include "orm/names.hpp"
#include "orm/teacher.hpp"
#include "platform/forms/form_names.hpp"

namespace zeltra::orm {

struct Class : RecordBase {
  std::string Name;
  std::uint64_t CoordinatorID = 0;  // 0 = none
  std::uint64_t MinuterID = 0;      // 0 = none
  One<Teacher> Coordinator;         // belongs-to through coordinator_id
  One<Teacher> Minuter;             // belongs-to through minuter_id
  Many<Teacher> Teachers;           // many-to-many through teacher_classes
  List<Student> Students;           // kept in memory only, always empty

  // The name as pages show it (see names.hpp).
  std::string ShownName() const { return orm::ShownName(Name); }
};

// Saves the class's own row (a new one is created) and links the teacher of each
// role to it, in one transaction that goes again from the start when the server
// undoes it for a deadlock. The teachers are looked up first, so a role naming no
// teacher fails with nothing stored; then the coordinator, then the minuter, is
// linked. Links are only added, so a teacher who held a role before stays linked.
Result<void> SaveWithRoles(const store::DB& db, Class& schoolClass);

// Reads the teachers of the class's roles into Coordinator and Minuter, for its
// page; a role whose teacher is gone stays empty.
Result<void> LoadRoles(const store::DB& db, Class& schoolClass);

BOOST_DESCRIBE_STRUCT(Class, (RecordBase),
                      (Name, CoordinatorID, MinuterID, Coordinator, Minuter, Teachers, Students,
                       ShownName))

}  // namespace zeltra::orm

template <>
struct zeltra::store::Schema<zeltra::orm::Class> {
  static constexpr Relation kRelations[] = {
      BelongsTo("Coordinator", "coordinator_id"),
      BelongsTo("Minuter", "minuter_id"),
      ManyToMany("Teachers", "teacher_classes", "class_id", "teacher_id"),
  };
};

template <>
struct zeltra::forms::FormNames<zeltra::orm::Class> {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CoordinatorID", "coordinator_id"}, {"MinuterID", "minuter_id"}};
};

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
  List<Teacher> Teachers;           // many-to-many through teacher_classes
  List<Student> Students;           // kept in memory only, always empty

  // The name as pages show it (see names.hpp).
  std::string ShownName() const { return orm::ShownName(Name); }
};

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

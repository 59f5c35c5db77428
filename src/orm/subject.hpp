// A subject taught at the school.
#pragma once

#include <boost/describe.hpp>
#include <string>

#include "orm/fwd.hpp"
#include "orm/names.hpp"
#include "orm/teacher.hpp"

namespace zeltra::orm {

struct Subject : RecordBase {
  std::string Name;
  std::uint64_t DepartmentId = 0;  // 0 = none
  std::uint64_t TeacherID = 0;     // a plain column nothing reads
  Many<Teacher> Teachers;          // many-to-many through teacher_subjects

  // The name as pages show it (see names.hpp).
  std::string ShownName() const { return orm::ShownName(Name); }
};

BOOST_DESCRIBE_STRUCT(Subject, (RecordBase), (Name, DepartmentId, TeacherID, Teachers, ShownName))

}  // namespace zeltra::orm

template <>
struct zeltra::store::Schema<zeltra::orm::Subject> {
  static constexpr Relation kRelations[] = {
      ManyToMany("Teachers", "teacher_subjects", "subject_id", "teacher_id"),
  };
};

#include "orm/orm.hpp"

#include "orm/failure.hpp"
#include "orm/records.hpp"

namespace zeltra::orm {

store::DB currDB;

std::variant<store::DB, store::Error> New(const std::string& connection) {
  return store::DB::Open(connection);
}

void Reset() {
  currDB.DropTables<School, Subject, Teacher, Class, Activity, Student, Department, TheBoss,
                    Administrative, Director, Issue>();
  currDB.Exec("TRUNCATE teacher_subjects;");
  currDB.Exec("TRUNCATE teacher_classes;");
  currDB.Exec("TRUNCATE department_teachers;");
}

void AutoMigrate() {
  auto migrated = currDB.Migrate<School, Subject, Teacher, Class, Activity, Department, TheBoss,
                                 Administrative, Student, Director, Issue>();
  if (auto error = migrated.Err()) throw StoreFailure(error->message);
}

}  // namespace zeltra::orm

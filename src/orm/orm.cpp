#include "orm/orm.hpp"

#include "orm/records.hpp"

namespace zeltra::orm {

store::DB currDB;

Result<store::DB> New(const std::string& connection, const store::ConnectionOptions& options) {
  return store::DB::Open(connection, options);
}

void Reset() {
  // A reset goes on past what fails (a join table not created yet, say); the store
  // logs each failure, and the migration that follows reports what still matters.
  (void)currDB.DropTables<School, Subject, Teacher, Class, Activity, Student, Department, TheBoss,
                          Administrative, Director, Issue, SessionRevocation>();
  (void)currDB.Exec("TRUNCATE teacher_subjects;");
  (void)currDB.Exec("TRUNCATE teacher_classes;");
  (void)currDB.Exec("TRUNCATE department_teachers;");
}

Result<void> AutoMigrate() {
  return store::Outcome(
      currDB.Migrate<School, Subject, Teacher, Class, Activity, Department, TheBoss, Administrative,
                     Student, Director, Issue, SessionRevocation>());
}

}  // namespace zeltra::orm

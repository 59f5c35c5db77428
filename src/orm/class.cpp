/*
 * Stores a class together with the teacher links its two roles need, and fills those roles for
 * display. Both directions take id 0 as no teacher but differ on an id that matches none: saving
 * fails before its first write, while loading leaves the role untouched.
 */
#include "orm/class.hpp"

#include <optional>
#include <utility>

#include "orm/records.hpp"

namespace zeltra::orm {
namespace {

using store::Outcome;

// The teacher of a role, when the class has one.
Result<std::optional<Teacher>> roleTeacher(const store::DB& db, std::uint64_t teacherID) {
  if (teacherID == 0) return std::optional<Teacher>();
  Teacher teacher;
  if (auto found = Outcome(db.First(teacher, teacherID)); !found) return found.error();
  return std::optional<Teacher>(std::move(teacher));
}

// The teacher of a role for the class page; a role whose teacher is gone stays empty.
Result<void> loadRole(const store::DB& db, One<Teacher>& role, std::uint64_t teacherID) {
  if (teacherID == 0) return {};
  Teacher teacher;
  auto found = db.First(teacher, teacherID);
  // Tested before Outcome, which would turn the missing teacher into a failure of the whole load.
  if (store::NotFound(found)) return {};
  if (auto read = Outcome(found); !read) return read;
  role = std::move(teacher);
  return {};
}

}  // namespace

Result<void> SaveWithRoles(const store::DB& db, Class& schoolClass) {
  const Class posted = schoolClass;
  return Outcome(db.RetriedTransaction([&](const store::Tx& tx) -> Result<void> {
    // Every attempt starts from the posted values, so nothing an undone attempt left in the
    // caller's object carries over.
    schoolClass = posted;
    auto coordinator = roleTeacher(tx, schoolClass.CoordinatorID);
    if (!coordinator) return coordinator.error();
    auto minuter = roleTeacher(tx, schoolClass.MinuterID);
    if (!minuter) return minuter.error();
    if (auto saved = Outcome(tx.SaveAssociations(false).Save(schoolClass)); !saved) return saved;
    // The class row is saved by now, so a new class exists before links refer to it. With
    // CoordinatorID 7 and MinuterID 0, only teacher 7 is linked.
    for (std::optional<Teacher>* role : {&*coordinator, &*minuter}) {
      if (!*role) continue;
      if (auto linked = Outcome(tx.For(schoolClass).Link(&Class::Teachers, **role)); !linked) {
        return linked;
      }
    }
    return {};
  }));
}

Result<void> LoadRoles(const store::DB& db, Class& schoolClass) {
  if (auto done = loadRole(db, schoolClass.Coordinator, schoolClass.CoordinatorID); !done) {
    return done;
  }
  return loadRole(db, schoolClass.Minuter, schoolClass.MinuterID);
}

}  // namespace zeltra::orm

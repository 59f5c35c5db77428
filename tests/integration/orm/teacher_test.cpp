// The teacher's own hooks (credentials on every write, issue clean-up on delete),
// CalcHours's single-column update, and the read operations offered to templates.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "config/settings.hpp"
#include "orm/records.hpp"
#include "support/known_digests.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

// Stops the case with the store's message when the operation failed.
void must(const store::DB& outcome) {
  if (auto error = outcome.Err()) throw std::runtime_error(error->message);
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The fixture, the raw reads and the raw writes all use this name, so statements sent outside the
// store reach the same tables that currDB writes.
constexpr const char* kDatabase = "zeltra_teacher_test";

using Rows = std::vector<std::string>;

// Reads past the store, so the result is what the table holds, with no model or hook in between.
// Values come back as text, which is why the queries below fold several columns into one string
// per row.
Rows query(const std::string& sql) {
  return testing::QueryColumn(kDatabase, sql);
}

// username|password|email of teacher `id` as stored.
Rows storedCredential(std::uint64_t id) {
  // No filter on deleted_at, so a soft-deleted row would be returned too. CONCAT_WS skips NULLs: a
  // NULL column shortens the string instead of leaving an empty slot, and the comparison then
  // fails.
  return query(fmt::format(
      "SELECT CONCAT_WS('|', username, password, email) FROM teachers WHERE id = {}", id));
}

Rows expectedCredential(const std::string& username) {
  // The digest is that of the username, not of any typed password, and the same username starts
  // the address.
  return {fmt::format("{}|{}|{}@{}", username, testing::KnownDigest(username), username,
                      config::Domain)};
}

// Gives each case an empty, migrated database. The row helpers write through currDB and so run the
// model hooks, while exec goes round them to plant values the hooks would not produce.
class TeacherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // currDB is global and AutoMigrate takes no handle, so it must be replaced before the
    // migration. Starting afresh also restarts the ids at 1, which the literal ids in the deletion
    // case rely on.
    currDB = testing::FreshDatabase(kDatabase);
    ASSERT_TRUE(AutoMigrate().has_value());
  }

  // The returned object carries the ID that Create filled in, which callers use for linking and
  // for raw SQL.
  static Teacher teacher(const char* name, const char* surname) {
    Teacher t;
    t.Name = name;
    t.Surname = surname;
    must(currDB.Create(t));
    return t;
  }

  // Only sets the two id columns; 0 names nobody. It makes no row in the link table, so a class
  // can name a teacher without being linked to it.
  static Class klass(const char* name, std::uint64_t coordinator = 0, std::uint64_t minuter = 0) {
    Class c;
    c.Name = name;
    c.CoordinatorID = coordinator;
    c.MinuterID = minuter;
    must(currDB.Create(c));
    return c;
  }

  static Subject subject(const char* name) {
    Subject s;
    s.Name = name;
    must(currDB.Create(s));
    return s;
  }

  // A statement made at run time, on a connection of its own.
  static void exec(const std::string& sql) { testing::Exec(kDatabase, sql); }
};

TEST_F(TeacherTest, CredentialFollowsNameAndSurnameOnEveryCreateAndSave) {
  Teacher t;
  t.Name = "Anna";
  t.Surname = "De Santis";
  t.Username = "typed";
  t.Password = "secret";
  t.Email = "typed@example.org";
  must(currDB.Create(t));
  // The typed username, password and email are all replaced, and the space in "De Santis" is
  // dropped: "desantis".
  EXPECT_EQ(storedCredential(t.ID), expectedCredential("anna.desantis"));

  struct Case {
    const char* name;
    const char* surname;
    const char* typedUsername;
    const char* username;
  };
  // The cases run in order on one row, so the first repeats the name just created. Hyphen and
  // apostrophe vanish ("Jean-Luc", "O'Neil" give "jeanluc.oneil"), and with both names empty only
  // the separating dot is left.
  const Case cases[] = {
      {"Anna", "De Santis", "", "anna.desantis"},  // unchanged save
      {"Anna", "Bianchi", "", "anna.bianchi"},
      {"Jean-Luc", "O'Neil", "jl", "jeanluc.oneil"},  // the typed name does not survive
      {"", "", "someone", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    // Starts each save from the stored row, whose password is already a digest. The unchanged save
    // therefore also shows that a stored digest is not digested again.
    must(currDB.First(t, t.ID));
    t.Name = c.name;
    t.Surname = c.surname;
    t.Username = c.typedUsername;
    must(currDB.Save(t));
    EXPECT_EQ(storedCredential(t.ID), expectedCredential(c.username));
    // The hook changes the caller's object as well as the row.
    EXPECT_EQ(t.Username, c.username);
  }
}

// The sum is taken under the teacher's row lock, which lasts only as long as the
// transaction: the shared handle, outside any, is not accepted.
static_assert(!std::is_invocable_v<decltype(&Teacher::CalcHours), Teacher&, const store::DB&>);
static_assert(!std::is_invocable_v<decltype(&Teacher::HeldHours), Teacher&, const store::DB&>);
// Keeps the refusal above meaningful: if the signature changed in some other way, the negative
// assertion would still hold, but this one would stop compiling.
static_assert(std::is_invocable_v<decltype(&Teacher::HeldHours), Teacher&, const store::Tx&>);
// So are the store's row locks that it takes.
template <class Handle>
concept HoldsRows = requires(const Handle& handle, const std::vector<std::uint64_t>& ids) {
  // The handle's type depends on the template parameter, so the word template is needed for the
  // angle bracket to open an argument list. The expression is only checked for validity and never
  // run.
  handle.template Hold<Teacher>(ids);
};
static_assert(!HoldsRows<store::DB>);
static_assert(HoldsRows<store::Tx>);

TEST_F(TeacherTest, CalcHoursWritesOnlyCurrHoursAndUpdatedAt) {
  Teacher t = teacher("Anna", "Rossi");
  Teacher other = teacher("Bruno", "Verdi");
  // Activities written behind the hooks' back: a deleted one and another teacher's
  // do not count; negative hours do.
  exec(
      fmt::format("INSERT INTO activities (teacher_id, hours, deleted_at) VALUES "
                  "({0}, 2, NULL), ({0}, 5, NULL), ({0}, -1, NULL), ({0}, 100, NOW()), "
                  "({1}, 50, NULL)",
                  t.ID, other.ID));
  // Gives the row values that differ from what the hook computes and from what the object will
  // hold, so a write of more columns than intended shows up below.
  exec(
      fmt::format("UPDATE teachers SET username = 'kept', hours = 11, "
                  "updated_at = '2001-01-01 00:00:00' WHERE id = {}",
                  t.ID));

  must(currDB.First(t, t.ID));
  t.Surname = "Changed";  // in memory only: CalcHours must not write it
  t.Hours = 99;
  // The callback returns CalcHours's own outcome, and t is captured by reference so that its new
  // CurrHours can be read afterwards.
  must(currDB.Transaction([&](const store::Tx& tx) { return t.CalcHours(tx); }));

  // 2 + 5 - 1 = 6; the deleted 100 and the other teacher's 50 are left out.
  EXPECT_EQ(t.CurrHours, 6);
  EXPECT_EQ(t.Username, "anna.changed");  // the update hook ran, in memory
  // In order: the new sum, then username, surname and hours as the raw update left them, then 1
  // because updated_at has moved on from 2001.
  EXPECT_EQ(query(fmt::format("SELECT CONCAT_WS(',', curr_hours, username, surname, hours, "
                              "updated_at > '2001-01-01 00:00:00') FROM teachers WHERE id = {}",
                              t.ID)),
            Rows{"6,kept,Rossi,11,1"});
  EXPECT_EQ(query(fmt::format("SELECT curr_hours FROM teachers WHERE id = {}", other.ID)),
            Rows{"0"});

  // No activity left gives 0, written although nothing else changes.
  exec(fmt::format("UPDATE activities SET deleted_at = NOW() WHERE teacher_id = {}", t.ID));
  must(currDB.Transaction([&](const store::Tx& tx) { return t.CalcHours(tx); }));
  EXPECT_EQ(query(fmt::format("SELECT curr_hours FROM teachers WHERE id = {}", t.ID)), Rows{"0"});
}

TEST_F(TeacherTest, DeletingATeacherClearsOnlyItsIssuesOfType7) {
  Teacher gone = teacher("Anna", "Rossi");
  Teacher stays = teacher("Bruno", "Verdi");
  struct Seed {
    std::uint64_t teacher;
    std::uint64_t type;
  };
  // Two issues that must go, one of another type, one of another teacher, and one with teacher 0,
  // which belongs to nobody.
  for (const Seed& seed :
       {Seed{gone.ID, 7}, Seed{gone.ID, 3}, Seed{gone.ID, 7}, Seed{stays.ID, 7}, Seed{0, 7}}) {
    Issue issue;
    issue.Description = "issue";
    issue.TeacherID = seed.teacher;
    issue.Type = seed.type;
    must(currDB.Create(issue));
  }

  must(currDB.Delete(gone));
  // The last figure is 1 for a live issue and 0 for a deleted one; deletion only marks the row, so
  // all five are still listed. The ids 1 and 2 are those of gone and stays, in order of creation.
  EXPECT_EQ(query("SELECT CONCAT_WS(',', teacher_id, type, deleted_at IS NULL) FROM issues "
                  "ORDER BY id"),
            (Rows{"1,7,0", "1,3,1", "1,7,0", "2,7,1", "0,7,1"}));

  must(currDB.Delete(stays));  // its one issue of type 7 goes too
  // Of the five, two went with the first teacher and one with the second. Left are the type 3
  // issue and the one with teacher 0.
  EXPECT_EQ(query("SELECT COUNT(*) FROM issues WHERE deleted_at IS NULL"), Rows{"2"});

  Teacher lonely = teacher("Carla", "Neri");  // no issues at all
  EXPECT_FALSE(currDB.Delete(lonely).Err());
}

TEST_F(TeacherTest, SubjectsByClassListOneEntryPerActivity) {
  Teacher t = teacher("Anna", "Rossi");
  Teacher other = teacher("Bruno", "Verdi");
  Class first = klass("1A"), second = klass("2B");
  Subject maths = subject("Maths"), latin = subject("Latin"), music = subject("Music");
  struct Seed {
    std::uint64_t teacher, klass, subject;
  };
  // Maths is seeded twice for one class to show that entries are not merged, and the other
  // teacher's Music in the same class must not appear.
  for (const Seed& seed : {Seed{t.ID, first.ID, maths.ID}, Seed{t.ID, first.ID, maths.ID},
                           Seed{t.ID, first.ID, latin.ID}, Seed{t.ID, second.ID, music.ID},
                           Seed{other.ID, first.ID, music.ID}}) {
    Activity a;
    a.TeacherID = seed.teacher;
    a.ClassID = seed.klass;
    a.SubjectID = seed.subject;
    a.Hours = 1;
    must(currDB.Create(a));
  }
  // Would add Music to the first class's list if deleted activities were counted.
  Activity deleted;
  deleted.TeacherID = t.ID;
  deleted.ClassID = first.ID;
  deleted.SubjectID = music.ID;
  must(currDB.Create(deleted));
  must(currDB.Delete(deleted));

  auto names = [](const std::vector<Subject>& subjects) {
    std::vector<std::string> out;
    for (const auto& s : subjects) out.push_back(s.Name);
    return out;
  };
  // Calling through a const object shows that the read needs no mutable teacher.
  const Teacher copy = t;
  EXPECT_THAT(names(copy.GetSubjectsByClassID(first.ID)),
              UnorderedElementsAre("Maths", "Maths", "Latin"));
  EXPECT_THAT(names(copy.GetSubjectsByClassID(second.ID)), ElementsAre("Music"));
  EXPECT_THAT(copy.GetSubjectsByClassID(999), IsEmpty());
  EXPECT_FALSE(copy.Activities.has_value());  // the teacher itself is left alone
}

TEST_F(TeacherTest, CoordinatorAndMinuterClassesAreTheLinkedOnesNamingTheTeacher) {
  Teacher t = teacher("Anna", "Rossi");
  Teacher other = teacher("Bruno", "Verdi");
  Class coordinated = klass("coordinated", t.ID);
  // Names the teacher in both roles but is left out of the linking loop, so neither list may
  // contain it.
  Class unlinked = klass("coordinated, not linked", t.ID, t.ID);
  Class othersClass = klass("coordinated by another", other.ID, other.ID);
  Class minuted = klass("minuted", other.ID, t.ID);
  Class both = klass("both", t.ID, t.ID);
  Class deleted = klass("deleted", t.ID, t.ID);
  // The class to be deleted is linked first, so that its absence from the lists comes from the
  // deletion and not from a missing link.
  for (Class* c : {&coordinated, &othersClass, &minuted, &both, &deleted}) {
    must(currDB.For(t).Link(&Teacher::Classes, *c));
  }
  must(currDB.Delete(deleted));
  (void)unlinked;

  auto names = [](const std::vector<Class>& classes) {
    std::vector<std::string> out;
    for (const auto& c : classes) out.push_back(c.Name);
    return out;
  };
  EXPECT_THAT(names(t.IsCoordinator()), UnorderedElementsAre("coordinated", "both"));
  EXPECT_THAT(names(t.IsMinuter()), UnorderedElementsAre("minuted", "both"));
  // Two classes name this teacher as coordinator, but they were linked to the first teacher only.
  EXPECT_THAT(other.IsCoordinator(), IsEmpty());  // not linked to its classes
}

}  // namespace
}  // namespace zeltra::orm

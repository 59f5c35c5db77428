// Records from imported rows against a real MariaDB: each type's keys and error
// texts, what an accepted row stores (read back with SQL), and the import loop fed
// by the CSV record source.
#include "orm/rows.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "config/settings.hpp"
#include "datasource/edt/edt.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "support/known_digests.hpp"
#include "support/test_database.hpp"

namespace zeltra {
// GoogleTest finds PrintTo through the namespace of its argument, so this stands in zeltra and not
// in the unnamed namespace below. With it, a failed comparison of an optional Error shows the
// message.
void PrintTo(const Error& error, std::ostream* out) {
  *out << error.message;
}
}  // namespace zeltra

namespace zeltra::orm {
namespace {

// A row as the tests write it: field name to text.
using Row = datasource::RowList::Fields;

// Creates one record from `row` through `importable`, as an import would.
Result<void> createFrom(datasource::Importable& importable, const Row& row) {
  // The list is a named local, so whatever the record refers to is still there while Create runs.
  datasource::RowList rows({row});
  return importable.Create(currDB, rows.Records()[0]);
}

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// SetUp and query() must name the same database: the records are written through currDB but read
// back through this name.
constexpr const char* kDatabase = "zeltra_rows_test";

// From column header to the field name that the record types read. Headers are matched with their
// case, which the "header in lower case" case below relies on.
const datasource::edt::FieldMapping kTeacherFields = {{"NOME", "name"}, {"COGNOME", "surname"}};
// Enough for classes. Used with teachers it leaves the surname without a source, and one of the
// failing imports below needs just that.
const datasource::edt::FieldMapping kNameField = {{"NOME", "name"}};

// The first lines of the timetable tool's lists, as exported (CRLF for teachers).
constexpr const char* kTeachersCsv =
    "COGNOME,NOME,CLASSI,MATERIE\r\n"
    "Rossi,Maria,2E;1E;3A,\"Arte, Italiano\"\r\n"
    "Esposito,Jean-Luc,1B;1C;3B,\"Fisica, Matematica\"\r\n"
    "D'Amico,Maria Rosa,1F;5A;2E,\"Storia, Chimica\"\r\n";
// The second row starts with an empty cell, which is a present but empty name; the blank line
// after it gives no row at all. Three records come out: "1A", "" and "5F".
constexpr const char* kClassesCsv =
    "NOME,INDIRIZZO,ALUNNI\n"
    "1A,Classico,26\n"
    ",Linguistico,23\n"
    "\n"
    "5F,Classico,22\n";

// Gives one column only, so tests that check several columns pack them into one text with
// CONCAT_WS.
std::vector<std::string> query(const std::string& sql) {
  return testing::QueryColumn(kDatabase, sql);
}

// COUNT(*) gives one row even for an empty table, so at(0) holds. Being plain SQL, it also counts
// rows whose deleted_at is set.
std::size_t countOf(const std::string& table) {
  return std::stoul(query("SELECT COUNT(*) FROM " + table).at(0));
}

// The expected password column follows from the user name alone; the rows in these tests carry no
// password field.
std::string digestOf(const std::string& username) {
  return testing::KnownDigest(username);
}

// The error of a row operation or an import, or nothing when it succeeded.
std::optional<Error> outcome(Result<void> result) {
  // Success becomes nullopt, so a test can compare against std::nullopt and, when that fails, see
  // the error's text.
  if (result) return std::nullopt;
  return result.error();
}

// A failed importer is reported twice: by EXPECT_TRUE, and by the error returned, which keeps the
// empty result from being dereferenced. ASSERT_TRUE cannot be used here, since it needs a function
// returning void.
std::optional<Error> importCsv(datasource::Importable& importable, std::string_view csv,
                               const datasource::edt::FieldMapping& fields) {
  auto importer = datasource::edt::NewImporter(csv, fields);
  EXPECT_TRUE(importer.has_value());
  if (!importer) return Error{"no importer"};
  return outcome(Import(importable, *importer));
}

// An empty list is allowed and is an import that succeeds without storing anything.
std::optional<Error> importRows(datasource::Importable& importable,
                                std::vector<datasource::RowList::Fields> rows) {
  return outcome(Import(importable, datasource::RowList(std::move(rows))));
}

// GoogleTest builds a new fixture for each test, so the importables below start afresh along with
// the database. A test's rows never meet those of another test, but the cases looped over inside
// one test do share the tables.
class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AutoMigrate takes no argument and works on currDB, so the handle has to be set first.
    currDB = testing::FreshDatabase(kDatabase);
    ASSERT_TRUE(AutoMigrate().has_value());
  }

  Importable<Class> classes;
  Importable<Subject> subjects;
  Importable<Teacher> teachers;
  Importable<Director> directors;
  Importable<Student> students;
  Importable<Administrative> administratives;
  Importable<TheBoss> bosses;
  Importable<Department> departments;
};

// The cases share one database without any cleaning in between. That works because each refused
// row must leave its table empty, so a row stored by mistake also shows up in later cases on the
// same table.
TEST_F(RowsTest, MissingKeyGivesItsErrorAndStoresNothing) {
  struct Case {
    datasource::Importable* importable;
    const char* table;
    Row row;
    std::string error;
  };
  // These rows skip the CSV mapping, so "NOME" is just an unknown key here and the name counts as
  // missing; "Surname" shows that case matters too. The rows for bosses need the role "boss",
  // since any other role takes the path that ties a teacher and never asks for a name.
  const Case cases[] = {
      {&classes, "classes", {{"NOME", "1A"}}, "Error in creating class: field name is empty"},
      {&subjects, "subjects", {}, "Error in updating subject: field name is empty"},
      {&teachers,
       "teachers",
       {{"surname", "Rossi"}},
       "Error in creating teacher: field name is empty"},
      {&teachers,
       "teachers",
       {{"name", "Maria"}},
       "Error in creating teacher: field surname is empty"},
      {&directors,
       "directors",
       {{"surname", "Rossi"}},
       "Error in creating director: field name is empty"},
      {&directors,
       "directors",
       {{"name", "Maria"}, {"Surname", "Rossi"}},
       "Error in creating director: field surname is empty"},
      {&students,
       "students",
       {{"surname", "Rossi"}},
       "Error in creating student: field name is empty"},
      {&students,
       "students",
       {{"name", "Maria"}},
       "Error in creating student: field surname is empty"},
      {&administratives,
       "administratives",
       {{"surname", "Rossi"}, {"role", "dsga"}},
       "Error in creating administrative: field name is empty"},
      {&administratives,
       "administratives",
       {{"name", "Maria"}, {"role", "dsga"}},
       "Error in creating administrative: field surname is empty"},
      {&bosses,
       "the_bosses",
       {{"role", "boss"}, {"surname", "Rossi"}},
       "Error in creating the boss: field name is empty"},
      {&bosses,
       "the_bosses",
       {{"role", "boss"}, {"name", "Maria"}},
       "Error in creating the boss: field surname is empty"},
      {&departments,
       "departments",
       {{"subjects", "Storia"}},
       "Error in updating subject: field name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto error = outcome(createFrom(*c.importable, c.row));
    // ASSERT ends the test here, before the empty optional would be dereferenced below.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, c.error);
    EXPECT_EQ(error->code, ErrorCode::kInvalid);
    EXPECT_EQ(countOf(c.table), 0u);
  }
}

// Each case reads a different table, so a single stored row is expected every time without
// deleting anything between cases.
TEST_F(RowsTest, AcceptedRowStoresItsRecord) {
  std::string teacherUser = "anna.desantis";
  struct Case {
    datasource::Importable* importable;
    Row row;
    // CONCAT_WS skips NULL together with its separator. "Storia|0|0" therefore proves that both
    // ids are stored as 0, and the "||" in the teacher's text that the telephone number is an
    // empty text; with NULL there would be one bar less.
    std::string select;  // one row of the record's table, read back
    std::string stored;
  };
  // User names are name, dot and surname in lower case, without spaces, hyphens or apostrophes:
  // "Maria Rosa" and "D'Amico-Neri" give "mariarosa.damiconeri". The teacher's row brings a
  // username "typed", which the generated one replaces. Of the people here, only the teacher gets
  // an email address; the others store an empty one.
  const Case cases[] = {
      // An empty text is a present value; keys nobody reads are ignored.
      {&classes,
       {{"name", ""}, {"INDIRIZZO", "Classico"}},
       "CONCAT_WS('|', name, coordinator_id, minuter_id) FROM classes",
       "|0|0"},
      {&subjects,
       {{"name", "Storia"}},
       "CONCAT_WS('|', name, department_id, teacher_id) FROM subjects",
       "Storia|0|0"},
      {&teachers,
       {{"name", "Anna"}, {"surname", "De Santis"}, {"username", "typed"}},
       "CONCAT_WS('|', name, surname, username, password, email, telephone_number, hours, "
       "curr_hours, the_boss_id) FROM teachers",
       fmt::format("Anna|De Santis|{0}|{1}|{0}@{2}||0|0|0", teacherUser, digestOf(teacherUser),
                   config::Domain)},
      {&directors,
       {{"name", "Jean-Luc"}, {"surname", "O'Neil"}},
       "CONCAT_WS('|', name, surname, username, password, email) FROM directors",
       "Jean-Luc|O'Neil|jeanluc.oneil|" + digestOf("jeanluc.oneil") + "|"},
      {&students,
       {{"name", "Maria Rosa"}, {"surname", "D'Amico-Neri"}},
       "CONCAT_WS('|', name, surname, username, password, email) FROM students",
       "Maria Rosa|D'Amico-Neri|mariarosa.damiconeri|" + digestOf("mariarosa.damiconeri") + "|"},
      {&administratives,
       {{"name", "Luca"}, {"surname", "Russo"}, {"role", "dsga"}},
       "CONCAT_WS('|', name, surname, username, password, email, role) FROM administratives",
       "Luca|Russo|luca.russo|" + digestOf("luca.russo") + "||2"},
      {&bosses,
       {{"name", "Elena"}, {"surname", "Bruno"}, {"role", "boss"}},
       "CONCAT_WS('|', name, surname, username, password, email) FROM the_bosses",
       "Elena|Bruno|elena.bruno|" + digestOf("elena.bruno") + "|"},
      {&departments, {{"name", "Lettere"}, {"subjects", ""}}, "name FROM departments", "Lettere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(outcome(createFrom(*c.importable, c.row)), std::nullopt);
    EXPECT_THAT(query("SELECT " + c.select), ElementsAre(c.stored));
  }
}

TEST_F(RowsTest, AdministrativeRoleComesFromExactText) {
  struct Case {
    std::optional<std::string> role;
    std::int64_t code;
  };
  // Codes 0 to 5 need the exact text. A capital, a trailing blank, an empty text, an unknown word
  // and a missing role all end as 6, and none of them fails the row.
  const Case cases[] = {
      {"personal_administrator", 0},
      {"teaching_administrator", 1},
      {"dsga", 2},
      {"school_caretaker", 3},
      {"technical_assistant", 4},
      {"librarian", 5},
      {"Librarian", 6},
      {"librarian ", 6},
      {"DSGA", 6},
      {"", 6},
      {"boss", 6},
      {std::nullopt, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role.value_or("(none)"));
    Row row = {{"name", "Luca"}, {"surname", "Russo"}};
    // Without a role the key itself is left out, which is a different input from the empty text
    // tested just before.
    if (c.role) row["role"] = *c.role;
    // Clears the previous case's record, so that the query below sees one row.
    ASSERT_FALSE(currDB.Exec("DELETE FROM administratives").Err());
    ASSERT_EQ(outcome(createFrom(administratives, row)), std::nullopt);
    EXPECT_THAT(query("SELECT role FROM administratives"), ElementsAre(std::to_string(c.code)));
  }
}

// The teachers are stored first, because a link finds its teacher by the user name generated on
// import: "De Santis" with "Anna" is later looked up as "anna.desantis".
TEST_F(RowsTest, TheBossRowsCreateAHeadOrTieATeacherToTheFirst) {
  ASSERT_EQ(importRows(teachers, {{{"name", "Anna"}, {"surname", "De Santis"}},
                                  {{"name", "Luca"}, {"surname", "Russo"}}}),
            std::nullopt);

  // No head of staff yet: there is nobody to tie the teacher to, and the row succeeds.
  EXPECT_EQ(outcome(createFrom(bosses, {{"role", "teacher"}, {"username", "anna.desantis"}})),
            std::nullopt);
  // A the_boss_id of 0 means tied to nobody.
  EXPECT_THAT(query("SELECT the_boss_id FROM teachers ORDER BY id"), ElementsAre("0", "0"));

  // Two heads are stored, so that the check below can tell the first from the last.
  ASSERT_EQ(importRows(bosses, {{{"role", "boss"}, {"name", "Elena"}, {"surname", "Bruno"}},
                                {{"role", "boss"}, {"name", "Marco"}, {"surname", "Greco"}}}),
            std::nullopt);
  // The id is read back, not assumed to be 1.
  std::string first = query("SELECT MIN(id) FROM the_bosses").at(0);
  ASSERT_EQ(countOf("the_bosses"), 2u);

  // Only the exact text "boss" makes a new head; any other role ties a teacher.
  const Row links[] = {
      {{"role", "Boss"}, {"username", "anna.desantis"}},
      {{"username", "nobody.here"}},  // no such teacher: skipped
      {{"role", "teacher"}},          // no user name: nothing to tie
      {{"name", "X"}, {"surname", "Y"}},
  };
  // All four rows must succeed, though only the first of them ties a teacher.
  for (const auto& row : links) EXPECT_EQ(outcome(createFrom(bosses, row)), std::nullopt);

  // Unchanged counts show that a link row creates neither a head nor a teacher, not even the last
  // one, which has a name and a surname but no role.
  EXPECT_EQ(countOf("the_bosses"), 2u);
  EXPECT_EQ(countOf("teachers"), 2u);
  EXPECT_THAT(query("SELECT CONCAT_WS('|', username, the_boss_id) FROM teachers ORDER BY id"),
              ElementsAre("anna.desantis|" + first, "luca.russo|0"));
  // The teacher is saved whole, so its credential is regenerated, not lost.
  EXPECT_THAT(query("SELECT password FROM teachers WHERE username = 'anna.desantis'"),
              ElementsAre(digestOf("anna.desantis")));
}

// A store that fails a step of a row fails the row; it is not a row that ties nobody.
TEST_F(RowsTest, AStoreFailureOfALinkFailsItsRow) {
  // A head has to exist: without one a link row succeeds with nobody tied, as the test above
  // shows, and that would hide the failure wanted here.
  ASSERT_EQ(importRows(bosses, {{{"role", "boss"}, {"name", "Elena"}, {"surname", "Bruno"}}}),
            std::nullopt);
  // With the table renamed away, the server refuses the statements on teachers.
  ASSERT_FALSE(currDB.Exec("RENAME TABLE teachers TO teachers_away").Err());
  auto error = outcome(createFrom(bosses, {{"role", "teacher"}, {"username", "anna.desantis"}}));
  // The name is restored before the error is checked, so a failed check does not leave the table
  // renamed.
  ASSERT_FALSE(currDB.Exec("RENAME TABLE teachers_away TO teachers").Err());
  ASSERT_TRUE(error);
  // rfind with position 0 can match only at the start, so this tests for a prefix. What follows it
  // is the store's own text and is left open.
  EXPECT_EQ(error->message.rfind("Error in linking a teacher to the boss: ", 0), 0u)
      << error->message;
  // A missing field gives kInvalid instead, so callers can tell bad input from a failing store.
  EXPECT_EQ(error->code, ErrorCode::kDatabase);
}

// Subjects and teachers are stored directly through currDB, so only the department itself goes
// through the import.
class DepartmentTest : public RowsTest {
 protected:
  // Create fills in the ID of the object passed to it; the returned copy carries that ID, and the
  // expectations are built from it.
  Subject storeSubject(const std::string& name) {
    Subject subject;
    subject.Name = name;
    EXPECT_EQ(currDB.Create(subject).Err(), std::nullopt);
    return subject;
  }
  // The teacher is created before its links, because a join row holds the teacher's id.
  Teacher storeTeacher(const std::string& name, std::vector<Subject*> taught) {
    Teacher teacher;
    teacher.Name = name;
    teacher.Surname = "Docente";
    EXPECT_EQ(currDB.Create(teacher).Err(), std::nullopt);
    for (Subject* subject : taught) {
      EXPECT_EQ(currDB.For(teacher).Link(&Teacher::Subjects, *subject).Err(), std::nullopt);
    }
    return teacher;
  }
};

// The cell splits into "Matematica", "Storia" and "Nessuna" once blanks and the tab are trimmed.
// The first goes to maths2, the later of two equal names, the second to history, and the third
// matches nothing.
TEST_F(DepartmentTest, LinksSubjectsByTrimmedNameAndTheirTeachers) {
  Subject maths1 = storeSubject("Matematica");
  Subject history = storeSubject("Storia");
  Subject art = storeSubject("Arte");
  Subject maths2 = storeSubject("Matematica");
  // Teachers are matched by the subject's name, not its id: A teaches maths1, which stays
  // unlinked, and still joins the department. B joins through history, while C, with art only, and
  // D, with nothing, stay out.
  Teacher a = storeTeacher("A", {&maths1});  // same name as the linked subject
  Teacher b = storeTeacher("B", {&art, &history});
  storeTeacher("C", {&art});
  storeTeacher("D", {});

  // Through the CSV source: a quoted cell holds the comma-separated list.
  const char* csv =
      "NOME,MATERIE\n"
      "Scienze,\"  Matematica ,Storia,\tNessuna \"\n";
  ASSERT_EQ(importCsv(departments, csv, {{"NOME", "name"}, {"MATERIE", "subjects"}}), std::nullopt);

  // The join table holds only ids, so the department's id is looked up by name first.
  std::string department = query("SELECT id FROM departments WHERE name = 'Scienze'").at(0);
  // The last subject of a name is the one linked; unknown names create nothing.
  EXPECT_THAT(
      query("SELECT CONCAT_WS('|', id, department_id) FROM subjects ORDER BY id"),
      ElementsAre(fmt::format("{}|0", maths1.ID), fmt::format("{}|{}", history.ID, department),
                  fmt::format("{}|0", art.ID), fmt::format("{}|{}", maths2.ID, department)));
  EXPECT_THAT(query("SELECT teacher_id FROM department_teachers ORDER BY teacher_id"),
              ElementsAre(std::to_string(a.ID), std::to_string(b.ID)));
  // Grouping folds the two teachers' rows into one, so a single value proves that both belong to
  // this department.
  EXPECT_THAT(query("SELECT department_id FROM department_teachers GROUP BY department_id"),
              ElementsAre(department));
}

// The department is inserted before its subjects are looked at, and the failure does not take it
// back. A present but empty subjects text is accepted, as the case of "Lettere" in
// AcceptedRowStoresItsRecord shows.
TEST_F(DepartmentTest, WithoutSubjectsFailsAfterStoringTheDepartment) {
  auto error = outcome(createFrom(departments, {{"name", "Lettere"}}));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Error in creating department: field subjects is empty");
  EXPECT_THAT(query("SELECT name FROM departments"), ElementsAre("Lettere"));
}

// The columns without a mapping, INDIRIZZO, ALUNNI, CLASSI and MATERIE, are ignored, and the
// quoted commas in MATERIE do not shift the others. Both line endings are read.
TEST_F(RowsTest, ImportCreatesOneRecordPerCsvRow) {
  ASSERT_EQ(importCsv(classes, kClassesCsv, kNameField), std::nullopt);
  EXPECT_THAT(query("SELECT name FROM classes ORDER BY id"), ElementsAre("1A", "", "5F"));

  ASSERT_EQ(importCsv(teachers, kTeachersCsv, kTeacherFields), std::nullopt);
  EXPECT_THAT(
      query("SELECT CONCAT_WS('|', name, surname, username, email) FROM teachers "
            "ORDER BY id"),
      ElementsAreArray({
          fmt::format("Maria|Rossi|maria.rossi|maria.rossi@{}", config::Domain),
          fmt::format("Jean-Luc|Esposito|jeanluc.esposito|jeanluc.esposito@{}", config::Domain),
          fmt::format("Maria Rosa|D'Amico|mariarosa.damico|mariarosa.damico@{}", config::Domain),
      }));
}

// There is no rollback over the import: rows before the failing one stay stored.
TEST_F(RowsTest, ImportStopsAtTheFirstFailingRow) {
  struct Case {
    std::string name;
    // A function and not a finished result, since each import may run only after the loop has
    // emptied the table.
    std::function<std::optional<Error>()> import;
    std::optional<std::string> error;
    std::vector<std::string> stored;  // teachers' names afterwards
  };
  std::vector<Case> cases = {
      {"no rows", [&] { return importRows(teachers, {}); }, std::nullopt, {}},
      {"no surname column",
       [&] { return importCsv(teachers, kTeachersCsv, kNameField); },
       "Error in creating teacher: field surname is empty",
       {}},
      {"header in lower case",
       [&] { return importCsv(teachers, "nome,COGNOME\nMaria,Rossi\n", kTeacherFields); },
       "Error in creating teacher: field name is empty",
       {}},
      {"second of three rows fails",
       [&] {
         // Luca has no surname, so the import ends at the second row: Maria is kept and Laura,
         // though complete, is not stored.
         return importRows(teachers, {{{"name", "Maria"}, {"surname", "Rossi"}},
                                      {{"name", "Luca"}},
                                      {{"name", "Laura"}, {"surname", "Ferrari"}}});
       },
       "Error in creating teacher: field surname is empty",
       {"Maria"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(currDB.Exec("DELETE FROM teachers").Err());
    auto error = c.import();
    // Both sides must agree on whether there is an error before *c.error is read; otherwise it
    // could be an empty optional.
    ASSERT_EQ(error.has_value(), c.error.has_value());
    if (error) {
      EXPECT_EQ(error->message, *c.error);
    }
    EXPECT_THAT(query("SELECT name FROM teachers ORDER BY id"), ElementsAreArray(c.stored));
  }
}

// A row whose insert the server refuses fails the import there, naming the record
// type and the store's message; the rows before it stay, the rows after it are not
// read.
TEST_F(RowsTest, StoreFailureOfACreateFailsItsRow) {
  // The name column is varchar(255), so 300 characters do not fit and the server refuses the
  // insert.
  std::string tooLong(300, 'x');
  auto error = importRows(classes, {{{"name", "1A"}}, {{"name", tooLong}}, {{"name", "1B"}}});

  ASSERT_TRUE(error);
  EXPECT_EQ(error->message,
            "Error in creating class: Error 1406: Data too long for column 'name' at row 1");
  // The store's kind of failure and the server's number stay with the row's error.
  EXPECT_EQ(error->code, ErrorCode::kDatabase);
  // The same number that the message shows, kept as a value so that callers need not parse the
  // text.
  EXPECT_EQ(error->peerCode, 1406u);
  EXPECT_THAT(query("SELECT name FROM classes"), ElementsAre("1A"));
}

}  // namespace
}  // namespace zeltra::orm

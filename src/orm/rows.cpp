#include "orm/rows.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orm/failure.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {

using datasource::Error;
using datasource::Result;
using datasource::Row;

namespace {

// The role texts of imported rows and their codes; anything else is kOtherRole.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 6> kAdministrativeRoles = {{
    {"personal_administrator", 0},
    {"teaching_administrator", 1},
    {"dsga", 2},
    {"school_caretaker", 3},
    {"technical_assistant", 4},
    {"librarian", 5},
}};
constexpr std::int64_t kOtherRole = 6;

// The "role" that makes a TheBoss row a new head of staff rather than a link.
constexpr std::string_view kBossRole = "boss";

// The row's value for key, or nothing when the row lacks it (an empty text counts
// as present).
std::optional<std::string_view> field(const Row& row, std::string_view key) {
  return row.Find(key);
}

Error emptyField(std::string_view action, std::string_view key) {
  return Error{fmt::format("Error in {}: field {} is empty", action, key)};
}

// Name and surname from the row; nothing is set unless both keys are present.
std::optional<Error> fillName(Credential& person, const Row& row, std::string_view action) {
  const auto name = field(row, "name");
  if (!name) return emptyField(action, "name");
  const auto surname = field(row, "surname");
  if (!surname) return emptyField(action, "surname");
  person.Name = std::string(*name);
  person.Surname = std::string(*surname);
  return std::nullopt;
}

// fillName, then the user name and a password digest made from it.
std::optional<Error> fillCredential(Credential& person, const Row& row, std::string_view action) {
  if (auto error = fillName(person, row, action)) return error;
  person.Username = person.GenerateUsername();
  person.Password = person.GenerateSaltedPassword(person.Username);
  return std::nullopt;
}

// Creates the record of an accepted row. A create the store refuses fails the row
// like a missing key, naming the record type and the store's message, so that an
// import never answers success with rows silently dropped.
template <typename T>
std::optional<Error> storeRecord(const store::DB& db, T& record, std::string_view type) {
  auto created = db.Create(record);
  if (auto error = created.Err()) {
    return Error{fmt::format("Error in creating {}: {}", type, error->message)};
  }
  return std::nullopt;
}

// A person record with a generated credential, stored with the associations off.
template <typename P>
Result<void> createPerson(const store::DB& db, const Row& row, std::string_view type) {
  P person;
  if (auto error = fillCredential(person, row, fmt::format("creating {}", type))) return *error;
  if (auto error = storeRecord(db.SaveAssociations(false), person, type)) return *error;
  return {};
}

std::int64_t roleCode(std::optional<std::string_view> role) {
  if (!role) return kOtherRole;
  for (const auto& [text, code] : kAdministrativeRoles) {
    if (*role == text) return code;
  }
  return kOtherRole;
}

// The entries of a comma-separated list, each trimmed; the empty text has none.
std::vector<std::string> listEntries(std::string_view list) {
  std::vector<std::string> entries;
  if (list.empty()) return entries;
  for (;;) {
    std::size_t comma = list.find(',');
    entries.emplace_back(unicode::TrimSpace(list.substr(0, comma)));
    if (comma == std::string_view::npos) return entries;
    list.remove_prefix(comma + 1);
  }
}

// A failed store step of a row, as the row's error; a look-up that finds nothing is
// no failure.
std::optional<Error> failedStep(const store::DB& outcome, std::string_view step) {
  auto error = outcome.Err();
  if (!error || store::NotFound(outcome)) return std::nullopt;
  return Error{fmt::format("Error in {}: {}", step, error->message)};
}

// Ties the teacher whose user name the row gives to the first head of staff; a row
// naming no stored teacher, or without a head of staff, changes nothing.
std::optional<Error> linkToBoss(const store::DB& db, const Row& row) {
  const auto username = field(row, "username");
  if (!username) return std::nullopt;
  constexpr std::string_view kStep = "linking a teacher to the boss";
  TheBoss boss;
  if (auto error = failedStep(db.First(boss), kStep)) return error;
  Teacher teacher;
  if (auto error = failedStep(db.Where("username=?", *username).First(teacher), kStep))
    return error;
  if (teacher.ID == 0 || boss.ID == 0) return std::nullopt;
  return failedStep(db.For(boss).Link(&TheBoss::Teachers, teacher), kStep);
}

}  // namespace

template <>
Result<void> Create<Class>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("creating class", "name");
  Class record;
  record.Name = std::string(*name);
  if (auto error = storeRecord(db, record, "class")) return *error;
  return {};
}

template <>
Result<void> Create<Subject>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("updating subject", "name");
  Subject record;
  record.Name = std::string(*name);
  if (auto error = storeRecord(db, record, "subject")) return *error;
  return {};
}

template <>
Result<void> Create<Teacher>(const store::DB& db, const Row& row) {
  Teacher record;
  if (auto error = fillName(record, row, "creating teacher")) return *error;
  if (auto error = storeRecord(db, record, "teacher")) return *error;
  return {};
}

template <>
Result<void> Create<Director>(const store::DB& db, const Row& row) {
  return createPerson<Director>(db, row, "director");
}

template <>
Result<void> Create<Student>(const store::DB& db, const Row& row) {
  return createPerson<Student>(db, row, "student");
}

template <>
Result<void> Create<Administrative>(const store::DB& db, const Row& row) {
  Administrative record;
  if (auto error = fillCredential(record, row, "creating administrative")) return *error;
  record.Role = roleCode(field(row, "role"));
  if (auto error = storeRecord(db, record, "administrative")) return *error;
  return {};
}

template <>
Result<void> Create<TheBoss>(const store::DB& db, const Row& row) {
  const auto role = field(row, "role");
  if (!role || *role != kBossRole) {
    if (auto error = linkToBoss(db, row)) return *error;
    return {};
  }
  TheBoss record;
  if (auto error = fillCredential(record, row, "creating the boss")) return *error;
  if (auto error = storeRecord(db, record, "the boss")) return *error;
  return {};
}

template <>
Result<void> Create<Department>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("updating subject", "name");
  Department department;
  department.Name = std::string(*name);
  if (auto error = storeRecord(db.SaveAssociations(false), department, "department")) {
    return *error;
  }
  // The department stays stored even when the row has no subjects.
  const auto subjects = field(row, "subjects");
  if (!subjects) return emptyField("creating department", "subjects");

  constexpr std::string_view kStep = "linking the department";
  for (const std::string& entry : listEntries(*subjects)) {
    // The last subject of that name, as a find into one record leaves it; a name
    // of no subject is skipped.
    Subject subject;
    if (auto error = failedStep(db.Where("name=?", entry).Find(subject), kStep)) return *error;
    if (subject.ID == 0) continue;
    // Has-many: this subject and those linked before it take the department's id.
    if (auto error = failedStep(db.For(department).Link(&Department::Subjects, subject), kStep))
      return *error;
  }
  if (!department.Subjects) return {};

  std::vector<Teacher> teachers;
  if (auto error = failedStep(db.Find(teachers), kStep)) return *error;
  for (Teacher& teacher : teachers) {
    std::vector<Subject> taught;
    if (auto error = failedStep(db.For(teacher).Related(taught, &Teacher::Subjects), kStep))
      return *error;
    bool linked = false;
    for (const Subject& subject : taught) {
      for (const Subject& member : *department.Subjects) {
        if (subject.Name != member.Name) continue;
        if (auto error = failedStep(db.For(department).Link(&Department::Teachers, teacher), kStep))
          return *error;
        linked = true;
        break;
      }
      // Linking again would only find the join row present.
      if (linked) break;
    }
  }
  return {};
}

Result<void> Import(datasource::Importable& importable, const datasource::Importer& importer) {
  return Import(currDB, importable, importer);
}

Result<void> Import(const store::DB& db, datasource::Importable& importable,
                    const datasource::Importer& importer) {
  ImportCounts counts;
  return Import(db, importable, importer, counts);
}

Result<void> Import(const store::DB& db, datasource::Importable& importable,
                    const datasource::Importer& importer, ImportCounts& counts,
                    const std::function<bool(const Row&)>& skip) {
  counts = {};
  for (const Row row : importer.Records()) {
    if (skip && skip(row)) {
      ++counts.skipped;
      continue;
    }
    try {
      if (auto stored = importable.Create(db, row); !stored) return stored.error();
    } catch (const StoreFailure& failure) {
      // A record hook that failed inside the row's operation ends the import too.
      return Error{failure.what()};
    }
    ++counts.created;
  }
  return {};
}

}  // namespace zeltra::orm

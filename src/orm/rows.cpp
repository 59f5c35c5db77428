#include "orm/rows.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {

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
  return Error(ErrorCode::kInvalid, fmt::format("Error in {}: field {} is empty", action, key));
}

// The store's error as the failure of a row's step, its code kept.
Error stepFailure(std::string_view step, const Error& error) {
  return Error(error.code, fmt::format("Error in {}: {}", step, error.message), error.peerCode);
}

// Name and surname from the row; nothing is set unless both keys are present.
Result<void> fillName(Credential& person, const Row& row, std::string_view action) {
  const auto name = field(row, "name");
  if (!name) return emptyField(action, "name");
  const auto surname = field(row, "surname");
  if (!surname) return emptyField(action, "surname");
  person.Name = std::string(*name);
  person.Surname = std::string(*surname);
  return {};
}

// fillName, then the user name and a password digest made from it.
Result<void> fillCredential(Credential& person, const Row& row, std::string_view action) {
  if (auto filled = fillName(person, row, action); !filled) return filled;
  person.Username = person.GenerateUsername();
  person.Password = person.GenerateSaltedPassword(person.Username);
  return {};
}

// Creates the record of an accepted row. A create the store refuses fails the row
// like a missing key, naming the record type and the store's message, so that an
// import never answers success with rows silently dropped.
template <typename T>
Result<void> storeRecord(const store::DB& db, T& record, std::string_view type) {
  auto created = db.Create(record);
  if (auto error = created.Err()) return stepFailure(fmt::format("creating {}", type), *error);
  return {};
}

// A person record with a generated credential, stored with the associations off.
template <typename P>
Result<void> createPerson(const store::DB& db, const Row& row, std::string_view type) {
  P person;
  if (auto filled = fillCredential(person, row, fmt::format("creating {}", type)); !filled)
    return filled;
  return storeRecord(db.SaveAssociations(false), person, type);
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

// A store step of a row: its failure is the row's error; a look-up that finds
// nothing is no failure.
Result<void> step(const store::DB& outcome, std::string_view name) {
  auto error = outcome.Err();
  if (!error || store::NotFound(outcome)) return {};
  return stepFailure(name, *error);
}

// Ties the teacher whose user name the row gives to the first head of staff; a row
// naming no stored teacher, or without a head of staff, changes nothing.
Result<void> linkToBoss(const store::DB& db, const Row& row) {
  const auto username = field(row, "username");
  if (!username) return {};
  constexpr std::string_view kStep = "linking a teacher to the boss";
  TheBoss boss;
  if (auto found = step(db.First(boss), kStep); !found) return found;
  Teacher teacher;
  if (auto found = step(db.Where("username=?", *username).First(teacher), kStep); !found)
    return found;
  if (teacher.ID == 0 || boss.ID == 0) return {};
  return step(db.For(boss).Link(&TheBoss::Teachers, teacher), kStep);
}

}  // namespace

template <>
Result<void> Create<Class>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("creating class", "name");
  Class record;
  record.Name = std::string(*name);
  return storeRecord(db, record, "class");
}

template <>
Result<void> Create<Subject>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("updating subject", "name");
  Subject record;
  record.Name = std::string(*name);
  return storeRecord(db, record, "subject");
}

template <>
Result<void> Create<Teacher>(const store::DB& db, const Row& row) {
  Teacher record;
  if (auto filled = fillName(record, row, "creating teacher"); !filled) return filled;
  return storeRecord(db, record, "teacher");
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
  if (auto filled = fillCredential(record, row, "creating administrative"); !filled) return filled;
  record.Role = roleCode(field(row, "role"));
  return storeRecord(db, record, "administrative");
}

template <>
Result<void> Create<TheBoss>(const store::DB& db, const Row& row) {
  const auto role = field(row, "role");
  if (!role || *role != kBossRole) return linkToBoss(db, row);
  TheBoss record;
  if (auto filled = fillCredential(record, row, "creating the boss"); !filled) return filled;
  return storeRecord(db, record, "the boss");
}

template <>
Result<void> Create<Department>(const store::DB& db, const Row& row) {
  const auto name = field(row, "name");
  if (!name) return emptyField("updating subject", "name");
  Department department;
  department.Name = std::string(*name);
  if (auto stored = storeRecord(db.SaveAssociations(false), department, "department"); !stored)
    return stored;
  // The department stays stored even when the row has no subjects.
  const auto subjects = field(row, "subjects");
  if (!subjects) return emptyField("creating department", "subjects");

  constexpr std::string_view kStep = "linking the department";
  for (const std::string& entry : listEntries(*subjects)) {
    // The last subject of that name, as a find into one record leaves it; a name
    // of no subject is skipped.
    Subject subject;
    if (auto found = step(db.Where("name=?", entry).Find(subject), kStep); !found) return found;
    if (subject.ID == 0) continue;
    // Has-many: this subject and those linked before it take the department's id.
    if (auto linked = step(db.For(department).Link(&Department::Subjects, subject), kStep); !linked)
      return linked;
  }
  if (!department.Subjects) return {};

  std::vector<Teacher> teachers;
  if (auto found = step(db.Find(teachers), kStep); !found) return found;
  for (Teacher& teacher : teachers) {
    std::vector<Subject> taught;
    if (auto found = step(db.For(teacher).Related(taught, &Teacher::Subjects), kStep); !found)
      return found;
    bool linked = false;
    for (const Subject& subject : taught) {
      for (const Subject& member : *department.Subjects) {
        if (subject.Name != member.Name) continue;
        if (auto joined = step(db.For(department).Link(&Department::Teachers, teacher), kStep);
            !joined)
          return joined;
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
    if (auto stored = importable.Create(db, row); !stored) return stored;
    ++counts.created;
  }
  return {};
}

}  // namespace zeltra::orm

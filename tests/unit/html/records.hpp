// Records shaped like the application's, for the template tests.
#pragma once

#include <boost/describe.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/html/value.hpp"

namespace zeltra::html::testing {

// ID stays 0 and both time points stay at the clock's epoch until a test sets them, while an empty
// DeletedAt means that no deletion time is recorded.
struct RecordBase {
  std::uint64_t ID = 0;
  std::chrono::system_clock::time_point CreatedAt;
  std::chrono::system_clock::time_point UpdatedAt;
  std::optional<std::chrono::system_clock::time_point> DeletedAt;
};
// Boost.Describe knows the members named here and no others, so a field added to the struct stays
// invisible to description-based lookup until it is listed too.
BOOST_DESCRIBE_STRUCT(RecordBase, (), (ID, CreatedAt, UpdatedAt, DeletedAt))

struct Credential {
  std::string Name;
  std::string Surname;
  std::string Username;
  std::string Password;
  std::string Email;
  std::string TelephoneNumber;
};
BOOST_DESCRIBE_STRUCT(Credential, (), (Name, Surname, Username, Password, Email, TelephoneNumber))

struct Subject : RecordBase {
  std::string Name;
};
BOOST_DESCRIBE_STRUCT(Subject, (RecordBase), (Name))

struct Class : RecordBase {
  std::string Name;
  // Empty means the class has no coordinator, which IsCoordinator keeps apart from every ID, 0
  // included.
  std::optional<std::uint64_t> CoordinatorID;
};
BOOST_DESCRIBE_STRUCT(Class, (RecordBase), (Name, CoordinatorID))

struct Teacher : RecordBase, Credential {
  int CurrHours = 0;
  // An empty optional and an empty vector look alike through IsCoordinator and ClassCount: no
  // classes, and 0.
  std::optional<std::vector<Class>> Classes;
  std::optional<std::vector<Subject>> Subjects;
  std::map<std::uint64_t, std::vector<Subject>> subjectsByClass;  // not described
  bool failStore = false;                                         // not described

  // Returns a list despite its name: the classes whose coordinator is this teacher. For
  // SampleTeacher, ID 7 matches class 1A, and 2B drops out because it has no coordinator.
  std::vector<Class> IsCoordinator() const {
    std::vector<Class> out;
    if (!Classes) return out;
    for (const Class& c : *Classes) {
      if (c.CoordinatorID && *c.CoordinatorID == ID) out.push_back(c);
    }
    return out;
  }
  std::vector<Subject> GetSubjectsByClassID(std::uint64_t classID) const {
    // Comes before the lookup, so with failStore set even a known class throws; this gives tests a
    // method that fails during execution.
    if (failStore) throw std::runtime_error("store: connection lost");
    auto it = subjectsByClass.find(classID);
    return it == subjectsByClass.end() ? std::vector<Subject>{} : it->second;
  }
  std::string FullName(std::string_view separator) const {
    return Name + std::string(separator) + Surname;
  }
  // The "&" gives HTML escaping something to act on: Ada Lovelace yields "A&L". An empty name adds
  // nothing, since substr(0, 1) accepts an empty string.
  std::string Initials() const { return Name.substr(0, 1) + "&" + Surname.substr(0, 1); }
  std::int64_t ClassCount() const { return Classes ? std::int64_t(Classes->size()) : 0; }
};
BOOST_DESCRIBE_STRUCT(Teacher, (RecordBase, Credential),
                      (CurrHours, Classes, Subjects, IsCoordinator, GetSubjectsByClassID, FullName,
                       Initials, ClassCount))

inline Teacher SampleTeacher() {
  Teacher t;
  t.ID = 7;
  t.Name = "Ada";
  t.Surname = "Lovelace";
  t.CurrHours = 18;
  Class a;
  a.ID = 1;
  a.Name = "1A";
  a.CoordinatorID = 7;
  Class b;
  b.ID = 2;
  b.Name = "2B";
  t.Classes = std::vector<Class>{a, b};
  Subject math;
  math.ID = 10;
  math.Name = "Math";
  Subject physics;
  physics.ID = 11;
  physics.Name = "Physics";
  t.Subjects = std::vector<Subject>{math, physics};
  t.subjectsByClass[1] = {math, physics};
  t.subjectsByClass[2] = {physics};
  return t;
}

}  // namespace zeltra::html::testing

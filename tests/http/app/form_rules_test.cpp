// What the forms of the real server may write: fields that only the store or the
// bookkeeping owns, hours out of range, and a class whose roles name no teacher. A
// refused form leaves the tables as they were.
#include "http/app/page_fixture.hpp"

namespace zeltra::testing {
namespace {

using orm::Class;
using orm::Subject;
using orm::Teacher;

class AppFormRules : public PageTest {
 protected:
  // Every row of the record tables and their links, to tell that nothing changed.
  std::vector<std::string> everything() {
    std::vector<std::string> rows;
    for (const char* query :
         {"SELECT CONCAT_WS('|', id, created_at, updated_at, deleted_at, name, surname, username, "
          "password, email, hours, curr_hours) FROM teachers ORDER BY id",
          "SELECT CONCAT_WS('|', id, created_at, updated_at, deleted_at, name, coordinator_id, "
          "minuter_id) FROM classes ORDER BY id",
          "SELECT CONCAT_WS('|', id, created_at, updated_at, deleted_at, name) FROM subjects "
          "ORDER BY id",
          "SELECT CONCAT_WS('|', id, updated_at, name, teacher_id, hours) FROM activities ORDER BY "
          "id",
          "SELECT CONCAT_WS('|', id, updated_at, name) FROM schools ORDER BY id",
          "SELECT CONCAT_WS('|', teacher_id, class_id) FROM teacher_classes ORDER BY 1"}) {
      for (auto& row : column(query)) rows.push_back(std::move(row));
    }
    return rows;
  }
};

// Each form, with each field it may not set; any letter case and the embedded
// blocks' names count too.
TEST_F(AppFormRules, FieldsTheSystemOwnsFailEveryForm) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  auto a = activity(t.ID, c, s, 4);
  ASSERT_EQ(send("POST", "/school/1/update", "Name=Liceo").status, 303u);
  struct Form {
    std::string target;
    std::string body;
    bool person;  // a teacher, with current hours and a credential
  };
  const Form forms[] = {
      {"/teachers/add", "Name=Mario&Surname=Rossi&Hours=18", true},
      {"/teachers/" + idText(t.ID) + "/update", "Name=Anna&Surname=Bianchi&Hours=18", true},
      {"/classes/add", "Name=2B", false},
      {"/classes/" + idText(c.ID) + "/update", "Name=1A", false},
      {"/subjects/add", "Name=Latin", false},
      {"/subjects/" + idText(s.ID) + "/update", "Name=Math", false},
      {"/activities/add",
       "class_id=" + idText(c.ID) + "&subject_id=" + idText(s.ID) + "&teacher_id=" + idText(t.ID) +
           "&Hours=2",
       false},
      {"/activities/" + idText(a.ID) + "/update",
       "class_id=" + idText(c.ID) + "&subject_id=" + idText(s.ID) + "&teacher_id=" + idText(t.ID) +
           "&Hours=4",
       false},
      {"/school/1/update", "Name=Liceo", false},
  };
  const std::vector<std::string> common = {
      "CreatedAt=2001-02-03T04:05:06Z", "UpdatedAt=2001-02-03T04:05:06Z",
      "DeletedAt=2001-02-03T04:05:06Z", "deletedat=2001-02-03T04:05:06Z",
      "RecordBase.CreatedAt=2001-02-03T04:05:06Z"};
  const std::vector<std::string> ofPersons = {"CurrHours=77",     "currHOURS=77",
                                              "Username=chosen",  "Password=secret",
                                              "Email=me%40x.org", "Credential.Username=chosen"};
  const auto before = everything();
  for (const auto& form : forms) {
    std::vector<std::string> fields = common;
    if (form.person) fields.insert(fields.end(), ofPersons.begin(), ofPersons.end());
    for (const auto& field : fields) {
      SCOPED_TRACE(form.target + " " + field);
      auto answer = send("POST", form.target, form.body + "&" + field);
      EXPECT_EQ(answer.status, 500u);
      EXPECT_EQ(answer.body.rfind(
                    "PANIC: the form may not set " + field.substr(0, field.find_first_of(".=")), 0),
                0u)
          << answer.body.substr(0, 120);
    }
  }
  EXPECT_EQ(everything(), before);
}

// Contract and activity hours from 0 to 99, as the import takes them; anything else
// fails before a row is written, and teachers' current hours stay right.
TEST_F(AppFormRules, HoursOutsideZeroToNinetyNineFailTheForm) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A");
  Subject s = subject("Math");
  auto a = activity(t.ID, c, s, 3);
  const std::string choice =
      "class_id=" + idText(c.ID) + "&subject_id=" + idText(s.ID) + "&teacher_id=" + idText(t.ID);
  struct Case {
    std::string target;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"/teachers/add", "Name=M&Surname=R&Hours=-1", false},
      {"/teachers/add", "Name=M&Surname=R&Hours=100", false},
      {"/teachers/add", "Name=M&Surname=R&Hours=-2147483648", false},
      {"/teachers/" + idText(t.ID) + "/update", "Name=Anna&Surname=Bianchi&Hours=2147483647",
       false},
      {"/activities/add", choice + "&Hours=-1000", false},
      {"/activities/add", choice + "&Hours=2147483647", false},
      {"/activities/" + idText(a.ID) + "/update", choice + "&Hours=100", false},
      {"/activities/" + idText(a.ID) + "/update", choice + "&Hours=-1", false},
      // The ends of the range are hours.
      {"/teachers/" + idText(t.ID) + "/update", "Name=Anna&Surname=Bianchi&Hours=99", true},
      {"/activities/add", choice + "&Hours=0", true},
      {"/activities/" + idText(a.ID) + "/update", choice + "&Hours=99", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target + " " + k.body);
    const auto before = everything();
    auto answer = send("POST", k.target, k.body);
    if (k.accepted) {
      EXPECT_EQ(answer.status, 303u) << answer.body.substr(0, 120);
      continue;
    }
    EXPECT_EQ(answer.status, 500u);
    EXPECT_NE(answer.body.find("are not between 0 and 99"), std::string::npos)
        << answer.body.substr(0, 120);
    EXPECT_EQ(everything(), before);
  }
  EXPECT_EQ(column("SELECT CONCAT_WS('|', hours, curr_hours) FROM teachers"),
            std::vector<std::string>{"99|99"});
}

// A name or surname of white space only fails the form with nothing stored, and so
// does a missing one; an empty field of a change keeps the stored name, and a blank
// name stored before the rule must be given one.
TEST_F(AppFormRules, ANameOfSpacesOnlyFailsTheForm) {
  const std::string t = idText(teacher("Anna", "Bianchi").ID);
  const std::string blank = idText(teacher(" ", "").ID);
  const std::string c = idText(schoolClass("1A").ID);
  const std::string s = idText(subject("Math").ID);
  struct Case {
    std::string target;
    std::string body;
    std::string refused;  // the field the answer names, or none when accepted
  };
  const Case cases[] = {
      {"/teachers/add", "Name=+++&Surname=Rossi&Hours=18", "name"},
      {"/teachers/add", "Name=Mario&Surname=%09%C2%A0%E2%80%83&Hours=18", "surname"},
      {"/teachers/add", "Surname=Rossi&Hours=18", "name"},
      {"/teachers/" + t + "/update", "Name=%E3%80%80&Surname=Bianchi", "name"},
      {"/teachers/" + blank + "/update", "Hours=12", "name"},
      {"/classes/add", "Name=+", "name"},
      {"/classes/" + c + "/update", "Name=%E2%80%A8%0D%0A", "name"},
      {"/subjects/add", "Name=", "name"},
      {"/subjects/" + s + "/update", "Name=%EF%BB%BF", "name"},
      {"/teachers/" + t + "/update", "Name=&Surname=Bianchi", ""},
      {"/teachers/" + blank + "/update", "Name=Luca&Surname=Verdi", ""},
      {"/classes/add", "Name=+1B+", ""},
      {"/subjects/add", "Name=%C2%A0Latin", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target + " " + k.body);
    const auto before = everything();
    auto answer = send("POST", k.target, k.body);
    if (k.refused.empty()) {
      EXPECT_EQ(answer.status, 303u) << answer.body.substr(0, 120);
      continue;
    }
    EXPECT_EQ(answer.status, 500u);
    EXPECT_EQ(answer.body.rfind("PANIC: the " + k.refused + " may not be empty or spaces only", 0),
              0u)
        << answer.body.substr(0, 120);
    EXPECT_EQ(everything(), before);
  }
  EXPECT_EQ(column("SELECT CONCAT_WS('|', name, surname) FROM teachers ORDER BY id"),
            (std::vector<std::string>{"Anna|Bianchi", "Luca|Verdi"}));
}

// A class's add or change whose coordinator or minuter is no teacher fails with
// nothing stored: no class, no changed row, no link.
TEST_F(AppFormRules, AClassWhoseRoleNamesNoTeacherLeavesNothingBehind) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c = schoolClass("1A", t.ID);
  const std::string anna = idText(t.ID);
  struct Case {
    std::string target;
    std::string body;
  };
  const Case cases[] = {
      {"/classes/add", "Name=2B&coordinator_id=987654"},
      {"/classes/add", "Name=2B&coordinator_id=" + anna + "&minuter_id=987654"},
      {"/classes/" + idText(c.ID) + "/update", "Name=1A+bis&coordinator_id=987654"},
      {"/classes/" + idText(c.ID) + "/update",
       "Name=1A+bis&coordinator_id=" + anna + "&minuter_id=987654"},
  };
  const auto before = everything();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target + " " + k.body);
    auto answer = send("POST", k.target, k.body);
    EXPECT_EQ(answer.status, 500u);
    EXPECT_EQ(answer.body.rfind(kNotFound, 0), 0u) << answer.body.substr(0, 120);
    EXPECT_EQ(everything(), before);
  }
}

}  // namespace
}  // namespace zeltra::testing

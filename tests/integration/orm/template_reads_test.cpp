// Page templates read the records as they are and call the read operations that
// Teacher offers them, against the real database.
#include <gtest/gtest.h>

#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "platform/html/template.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

TEST(TemplateReadsTest, TemplatesCallTheTeachersReadOperations) {
  currDB = testing::FreshDatabase("zeltra_template_reads_test");
  ASSERT_TRUE(AutoMigrate().has_value());
  Teacher teacher;
  teacher.Name = "Ada";
  teacher.Surname = "Lovelace";
  ASSERT_FALSE(currDB.Create(teacher).Err());
  Class coordinated, other;
  coordinated.Name = "1A";
  coordinated.CoordinatorID = teacher.ID;
  other.Name = "2B";
  other.MinuterID = teacher.ID;
  Subject math;
  math.Name = "Math";
  ASSERT_FALSE(currDB.Create(coordinated).Err());
  ASSERT_FALSE(currDB.Create(other).Err());
  ASSERT_FALSE(currDB.Create(math).Err());
  // Creating an activity also links its class to the teacher and updates the teacher's hours, so
  // no explicit link is made here: 2 + 2 gives the 4h in the page.
  for (auto* c : {&coordinated, &other}) {
    Activity activity;
    activity.ClassID = c->ID;
    activity.TeacherID = teacher.ID;
    activity.SubjectID = math.ID;
    activity.Hours = 2;
    ASSERT_FALSE(currDB.Create(activity).Err());
  }
  // The object in memory predates the activities. Reading it again brings the current hours, and
  // Preload fills Classes, which the page ranges over.
  ASSERT_FALSE(currDB.Preload(&Teacher::Classes).First(teacher, teacher.ID).Err());

  html::Set set;
  // Inside the range the dot is a class, so the dollar sign is needed to reach the teacher, the
  // value the page was executed with. The dash in each opening brace trims the line break before
  // it, which keeps the output on one line.
  ASSERT_TRUE(set.Parse("page", R"({{.Username}} {{.CurrHours}}h
{{- range .Classes}} [{{.Name}}:{{range $.GetSubjectsByClassID .ID}}{{.Name}}{{end}}]{{end}}
{{- range .IsCoordinator}} coordinates {{.Name}}{{end}}
{{- range .IsMinuter}} minutes {{.Name}}{{end}})"));
  std::string out;
  html::StringWriter writer(out);
  ASSERT_TRUE(set.Execute(writer, "page", teacher));
  EXPECT_EQ(out, "ada.lovelace 4h [1A:Math] [2B:Math] coordinates 1A minutes 2B");
}

}  // namespace
}  // namespace zeltra::orm

// The workload overview: four whole-table reads (orm::ReadSchoolRecords), then the
// sums and the lists in memory, so that the page costs the same statements for 3
// teachers or 300. The hours columns hold 32-bit numbers, so no 64-bit sum or gap of
// them overflows.
#include "api/workload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "api/api.hpp"
#include "api/sort.hpp"
#include "detail/respond.hpp"
#include "orm/workload.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::api {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

// The very text line() puts into Status, so comparing Status with it picks out the teachers
// without contract hours.
const std::string kNoContractHours(orm::WorkloadName(orm::Workload::kNoContractHours));

// A gap below zero is negated as an unsigned number, which is defined for every value: -3 wraps to
// 2^64 - 3, and 0 minus that is 3, shown as "−3" with the true minus sign U+2212, not a hyphen.
std::string gapText(std::int64_t gap) {
  if (gap > 0) return fmt::format("+{}", gap);
  if (gap < 0) return fmt::format("\u2212{}", 0 - static_cast<std::uint64_t>(gap));
  return "0";
}

// With 18 contract hours and 20 current ones the gap is 2 and its text "+2".
WorkloadTeacher line(const Teacher& t) {
  const orm::Workload workload = orm::WorkloadOf(t.Hours, t.CurrHours);
  const std::int64_t gap = t.CurrHours - t.Hours;
  // Without contract hours there is nothing to fall short of or exceed.
  const bool none = workload == orm::Workload::kNoContractHours;
  return {t.ID,
          t.Name,
          t.Surname,
          t.Hours,
          t.CurrHours,
          none ? 0 : gap,
          none ? "\u2013" : gapText(gap),
          std::string(orm::WorkloadName(workload))};
}

// From the largest gap down, then the teachers without contract hours; surname, name
// and id (each lower-cased once) between equal gaps.
void sortByGap(std::vector<WorkloadTeacher>& lines) {
  // Tuples compare from left to right and false sorts before true, so the teachers without
  // contract hours go last whatever their gap. Negating turns the ascending sort around: gaps 2, 0
  // and -3 become keys -2, 0 and 3.
  SortByKey(lines, [](const WorkloadTeacher& t) {
    return std::tuple(t.Status == kNoContractHours, -t.Gap, unicode::ToLower(t.Surname),
                      unicode::ToLower(t.Name), t.ID);
  });
}

}  // namespace

WorkloadPage LoadWorkloadPage(const store::DB& db) {
  orm::SchoolRecords school = check(orm::ReadSchoolRecords(db));
  const std::vector<Teacher>& teachers = school.teachers;
  const std::vector<Activity>& activities = school.activities;
  std::vector<Class>& classes = school.classes;
  std::vector<Subject>& subjects = school.subjects;
  // Sorted before anything is derived from them: SumHours and the loop over the classes below keep
  // this order, so Classes, Subjects and ClassesMissingARole need no sort of their own.
  SortByLowered(classes, &Class::Name);
  SortByLowered(subjects, &Subject::Name);

  WorkloadPage page;
  const orm::StoredIDs storedTeachers(teachers), storedClasses(classes), storedSubjects(subjects);
  // Runs parallel to teachers: Find gives a position in that vector, so teachers must keep its
  // order until the loop that reads these flags is done.
  std::vector<bool> teaching(teachers.size());
  for (const Activity& a : activities) {
    const std::size_t teacher = storedTeachers.Find(a.TeacherID);
    // Counts activities without a stored teacher too, so this total can differ from CurrentHours,
    // which is summed from the teachers' own rows.
    page.ActivityHours += a.Hours;
    const AttentionActivity entry{a.ID,
                                  a.Name,
                                  a.Hours,
                                  storedTeachers.Deleted(a.TeacherID),
                                  storedClasses.Deleted(a.ClassID),
                                  storedSubjects.Deleted(a.SubjectID)};
    // kNone covers both an activity that names no teacher and one whose teacher is not stored;
    // TeacherDeleted in the entry tells them apart.
    if (teacher != orm::StoredIDs::kNone) {
      teaching[teacher] = true;
    } else {
      page.ActivitiesWithoutTeacher.push_back(entry);
    }
    // Independent of the test above: an activity without a teacher whose class is deleted stands
    // in both lists.
    if (entry.ClassDeleted || entry.SubjectDeleted)
      page.ActivitiesOfDeletedRecords.push_back(entry);
  }
  const orm::WorkloadFigures figures = orm::CountWorkload(teachers, activities);
  page.NumOver = figures.Over;
  page.NumUnder = figures.Under;
  page.NumNoContractHours = figures.NoContractHours;
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    const Teacher& t = teachers[i];
    WorkloadTeacher w = line(t);
    page.ContractHours += t.Hours;
    page.CurrentHours += t.CurrHours;
    // The attention lists take copies, so both must be filled before w is moved into Teachers.
    if (!teaching[i]) page.TeachersWithoutActivities.push_back(w);
    if (w.Status == kNoContractHours) page.TeachersWithoutContractHours.push_back(w);
    page.Teachers.push_back(std::move(w));
  }
  sortByGap(page.Teachers);
  SortByLowered(page.TeachersWithoutActivities, &WorkloadTeacher::Surname);
  SortByLowered(page.TeachersWithoutContractHours, &WorkloadTeacher::Surname);
  SortByLowered(page.ActivitiesWithoutTeacher, &AttentionActivity::Name);
  SortByLowered(page.ActivitiesOfDeletedRecords, &AttentionActivity::Name);

  // Each activity can count once under its class and once under its subject, so the two lists are
  // two views of the same hours and are not to be added together.
  page.Classes = SumHours(classes, activities, &Activity::ClassID);
  page.Subjects = SumHours(subjects, activities, &Activity::SubjectID);
  for (const Class& c : classes) {
    const ClassMissingARole entry{c.ID,
                                  c.Name,
                                  c.CoordinatorID == 0,
                                  storedTeachers.Deleted(c.CoordinatorID),
                                  c.MinuterID == 0,
                                  storedTeachers.Deleted(c.MinuterID)};
    // One entry serves both roles: with no coordinator chosen and a minuter deleted since,
    // NoCoordinator and MinuterDeleted are both set.
    if (!storedTeachers.Holds(c.CoordinatorID) || !storedTeachers.Holds(c.MinuterID)) {
      page.ClassesMissingARole.push_back(entry);
    }
  }
  return page;
}

// The page is loaded in full before renderPage runs, so a store failure throws before any
// rendering starts.
void workloadHandler(http::ResponseWriter& w, http::Request& r) {
  renderPage(w, r, "workload", LoadWorkloadPage(orm::currDB));
}

}  // namespace zeltra::api

// The activity hooks that keep each teacher's class and subject links and current
// hours in step, checked by reading the join tables and curr_hours back from the
// database after each change.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orm/records.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

// Stops the case with the store's message when the operation failed.
void must(const store::DB& outcome) {
  if (auto error = outcome.Err()) throw std::runtime_error(error->message);
}

constexpr const char* kDatabase = "zeltra_bookkeeping_test";

using Rows = std::vector<std::string>;

std::vector<std::string> query(const std::string& sql) {
  return testing::QueryColumn(kDatabase, sql);
}

// "teacher:class" for every teacher_classes row.
Rows classLinks() {
  return query(
      "SELECT CONCAT(teacher_id, ':', class_id) FROM teacher_classes "
      "ORDER BY teacher_id, class_id");
}

// "teacher:subject" for every teacher_subjects row.
Rows subjectLinks() {
  return query(
      "SELECT CONCAT(teacher_id, ':', subject_id) FROM teacher_subjects "
      "ORDER BY teacher_id, subject_id");
}

// curr_hours of every teacher, deleted ones included, by id.
Rows currHours() {
  return query("SELECT curr_hours FROM teachers ORDER BY id");
}

// Every activity row as it is stored, deleted ones included.
Rows activityRows() {
  return query(
      "SELECT CONCAT_WS(',', id, class_id, teacher_id, subject_id, hours, "
      "deleted_at IS NULL) FROM activities ORDER BY id");
}

// Where an activity points and for how long; ids of the fixture's records, 0 = none.
struct Assignment {
  std::uint64_t teacher = 0;
  std::uint64_t klass = 0;
  std::uint64_t subject = 0;
  std::int64_t hours = 0;
};

class BookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // A new database with teachers 1 and 2, classes 1 to 3 and subjects 1 to 3.
  void fresh() {
    currDB = testing::FreshDatabase(kDatabase);
    ASSERT_TRUE(AutoMigrate().has_value());
    for (const char* name : {"Anna", "Bruno"}) {
      Teacher teacher;
      teacher.Name = name;
      teacher.Surname = "Rossi";
      must(currDB.Create(teacher));
    }
    for (const char* name : {"1A", "2B", "3C"}) {
      Class klass;
      klass.Name = name;
      must(currDB.Create(klass));
    }
    for (const char* name : {"Maths", "Latin", "Music"}) {
      Subject subject;
      subject.Name = name;
      must(currDB.Create(subject));
    }
  }

  static Activity create(const Assignment& a) {
    Activity activity;
    activity.Name = "activity";
    activity.TeacherID = a.teacher;
    activity.ClassID = a.klass;
    activity.SubjectID = a.subject;
    activity.Hours = a.hours;
    must(currDB.Create(activity));
    return activity;
  }

  // Reads the activity afresh, as a page handler does, and saves it with `a`.
  static void change(std::uint64_t id, const Assignment& a) {
    Activity activity = load(id);
    activity.TeacherID = a.teacher;
    activity.ClassID = a.klass;
    activity.SubjectID = a.subject;
    activity.Hours = a.hours;
    must(currDB.Save(activity));
  }

  static void resave(std::uint64_t id) {
    Activity activity = load(id);
    must(currDB.Save(activity));
  }

  static void remove(std::uint64_t id) {
    Activity activity = load(id);
    must(currDB.Delete(activity));
  }

  static Activity load(std::uint64_t id) {
    Activity activity;
    must(currDB.First(activity, id));
    return activity;
  }
};

TEST_F(BookkeepingTest, CreatingCountsHoursAndLinksOnceAlthoughTheHooksRunTwice) {
  create({1, 1, 1, 4});
  EXPECT_EQ(currHours(), (Rows{"4", "0"}));
  EXPECT_EQ(classLinks(), Rows{"1:1"});
  EXPECT_EQ(subjectLinks(), Rows{"1:1"});

  create({1, 1, 1, 3});  // the same class and subject again
  EXPECT_EQ(currHours(), (Rows{"7", "0"}));
  EXPECT_EQ(classLinks(), Rows{"1:1"});
  EXPECT_EQ(subjectLinks(), Rows{"1:1"});
}

TEST_F(BookkeepingTest, DeletingUnlinksEvenWhenAnotherActivityStillNeedsTheLink) {
  std::uint64_t first = create({1, 1, 1, 4}).ID;
  std::uint64_t second = create({1, 1, 2, 2}).ID;
  ASSERT_EQ(classLinks(), Rows{"1:1"});

  remove(first);
  EXPECT_EQ(currHours(), (Rows{"2", "0"}));
  EXPECT_EQ(classLinks(), Rows{});  // links are not counted
  EXPECT_EQ(subjectLinks(), Rows{"1:2"});

  resave(second);
  EXPECT_EQ(classLinks(), Rows{"1:1"});
  EXPECT_EQ(subjectLinks(), Rows{"1:2"});
  EXPECT_EQ(currHours(), (Rows{"2", "0"}));
}

TEST_F(BookkeepingTest, ChangingAnActivity) {
  struct Case {
    const char* name;
    std::vector<Assignment> others;  // activities made first and left alone
    Assignment before, after;
    Rows classLinks, subjectLinks, hours;
  };
  const Case cases[] = {
      {"hours only", {}, {1, 1, 1, 4}, {1, 1, 1, 6}, {"1:1"}, {"1:1"}, {"6", "0"}},
      {"negative hours are summed as they are",
       {{1, 2, 2, 3}},
       {1, 1, 1, 4},
       {1, 1, 1, -5},
       {"1:1", "1:2"},
       {"1:1", "1:2"},
       {"-2", "0"}},
      {"teacher 1 to teacher 2",
       {{1, 3, 3, 3}},
       {1, 1, 1, 4},
       {2, 1, 1, 4},
       {"1:3", "2:1"},
       {"1:3", "2:1"},
       {"3", "4"}},
      {"class only: the old class stays linked",
       {},
       {1, 1, 1, 4},
       {1, 2, 1, 4},
       {"1:1", "1:2"},
       {"1:1"},
       {"4", "0"}},
      {"subject only: the old subject stays linked",
       {},
       {1, 1, 1, 4},
       {1, 1, 2, 4},
       {"1:1"},
       {"1:1", "1:2"},
       {"4", "0"}},
      // The previous teacher loses the activity's new class and keeps the old one.
      {"teacher and class at once",
       {{1, 2, 2, 3}},
       {1, 1, 1, 4},
       {2, 2, 1, 4},
       {"1:1", "2:2"},
       {"1:2", "2:1"},
       {"3", "4"}},
      {"teacher removed", {}, {1, 1, 1, 4}, {0, 1, 1, 4}, {}, {}, {"0", "0"}},
      {"teacher given later", {}, {0, 1, 1, 4}, {2, 1, 1, 4}, {"2:1"}, {"2:1"}, {"0", "4"}},
      {"no teacher before or after", {}, {0, 1, 1, 4}, {0, 2, 2, 5}, {}, {}, {"0", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    for (const auto& other : c.others) create(other);
    std::uint64_t id = create(c.before).ID;
    change(id, c.after);
    EXPECT_EQ(classLinks(), c.classLinks);
    EXPECT_EQ(subjectLinks(), c.subjectLinks);
    EXPECT_EQ(currHours(), c.hours);
  }
}

TEST_F(BookkeepingTest, AnActivityWithoutTeacherNeedsNoLookups) {
  // Class 9 and subject 9 do not exist: any lookup would fail the operation.
  std::uint64_t id = create({0, 9, 9, 4}).ID;
  change(id, {0, 8, 8, 5});
  remove(id);
  EXPECT_EQ(activityRows(), Rows{"1,8,0,8,5,0"});
  EXPECT_EQ(classLinks(), Rows{});
  EXPECT_EQ(currHours(), (Rows{"0", "0"}));
}

TEST_F(BookkeepingTest, AFailingLookupRollsBackTheWholeOperation) {
  // Teacher 1 teaches activity 1; teacher 2, with activity 2, and class 3 are
  // deleted afterwards. Nothing below may leave a trace.
  auto setUp = [this] {
    fresh();
    create({1, 1, 1, 3});
    create({2, 2, 2, 5});
    Teacher deleted;
    must(currDB.First(deleted, 2));
    must(currDB.Delete(deleted));
    Class gone;
    must(currDB.First(gone, 3));
    must(currDB.Delete(gone));
  };
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"create in a class that does not exist",
       [] {
         create({1, 9, 1, 4});
       }},
      {"create in a deleted class",
       [] {
         create({1, 3, 1, 4});
       }},
      {"create with a subject that does not exist",
       [] {
         create({1, 1, 9, 4});
       }},
      {"create for a teacher that does not exist",
       [] {
         create({7, 1, 1, 4});
       }},
      {"save into a class that does not exist",
       [] {
         change(1, {1, 9, 1, 6});
       }},
      {"save with a subject that does not exist",
       [] {
         change(1, {1, 1, 9, 6});
       }},
      {"move to a deleted teacher",
       [] {
         change(1, {2, 1, 1, 3});
       }},
      {"move to a teacher that does not exist",
       [] {
         change(1, {7, 1, 1, 3});
       }},
      {"re-save an activity of a deleted teacher",
       [] {
         change(2, {2, 2, 2, 6});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setUp();
    Rows activities = activityRows(), classes = classLinks(), subjects = subjectLinks(),
         hours = currHours();
    EXPECT_THROW(c.action(), std::runtime_error);
    EXPECT_EQ(activityRows(), activities);
    EXPECT_EQ(classLinks(), classes);
    EXPECT_EQ(subjectLinks(), subjects);
    EXPECT_EQ(currHours(), hours);
  }
}

// An activity whose teacher, class or subject was deleted since can still be deleted
// or given to a living teacher: the office's way to mend it.
TEST_F(BookkeepingTest, AnActivityLeftByADeletedRecordCanBeDeletedOrGivenAway) {
  struct Case {
    const char* name;
    const char* deleted;  // the table whose record 2 is deleted
    std::function<void()> action;
    Rows activities, classLinks, subjectLinks, hours;
  };
  const Case cases[] = {
      {"delete an activity of a deleted teacher", "teachers", [] { remove(2); },
       Rows{"1,1,1,1,3,1", "2,2,2,2,5,0"}, Rows{"1:1", "2:2"}, Rows{"1:1", "2:2"}, Rows{"3", "5"}},
      {"give an activity of a deleted teacher to a living one", "teachers",
       [] {
         change(2, {1, 2, 2, 5});
       },
       Rows{"1,1,1,1,3,1", "2,2,1,2,5,1"}, Rows{"1:1", "1:2", "2:2"}, Rows{"1:1", "1:2", "2:2"},
       Rows{"8", "5"}},
      // The deleted class's link goes with its activity, as a living class's does.
      {"delete an activity of a deleted class", "classes", [] { remove(2); },
       Rows{"1,1,1,1,3,1", "2,2,2,2,5,0"}, Rows{"1:1"}, Rows{"1:1"}, Rows{"3", "0"}},
      {"delete an activity of a deleted subject", "subjects", [] { remove(2); },
       Rows{"1,1,1,1,3,1", "2,2,2,2,5,0"}, Rows{"1:1"}, Rows{"1:1"}, Rows{"3", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    create({1, 1, 1, 3});
    create({2, 2, 2, 5});
    testing::Exec(kDatabase,
                  fmt::format("UPDATE {} SET deleted_at = NOW() WHERE id = 2", c.deleted));
    c.action();
    EXPECT_EQ(activityRows(), c.activities);
    EXPECT_EQ(classLinks(), c.classLinks);
    EXPECT_EQ(subjectLinks(), c.subjectLinks);
    EXPECT_EQ(currHours(), c.hours);
  }
}

TEST_F(BookkeepingTest, ResavingEveryActivityRestoresHoursAndLinksAndRemovesNothing) {
  create({1, 1, 1, 4});
  create({1, 2, 2, 2});
  create({0, 3, 3, 9});
  // Links and hours drifted: one link lost, one without any activity, hours
  // overwritten, and teacher 2 (without activities) holds a value of its own.
  for (const char* sql :
       {"DELETE FROM teacher_classes WHERE class_id = 1", "DELETE FROM teacher_subjects",
        "INSERT INTO teacher_classes (teacher_id, class_id) VALUES (2, 3)",
        "UPDATE teachers SET curr_hours = 100 WHERE id = 1",
        "UPDATE teachers SET curr_hours = 9 WHERE id = 2"}) {
    testing::Exec(kDatabase, sql);
  }

  // What start-up regeneration does: every activity saved as it is, twice, so
  // that both a save that changes the row and one that changes nothing are seen.
  for (int round = 0; round < 2; ++round) {
    std::vector<Activity> activities;
    must(currDB.Find(activities));
    for (auto& activity : activities) must(currDB.Save(activity));
  }

  EXPECT_EQ(classLinks(), (Rows{"1:1", "1:2", "2:3"}));
  EXPECT_EQ(subjectLinks(), (Rows{"1:1", "1:2"}));
  EXPECT_EQ(currHours(), (Rows{"6", "9"}));
  EXPECT_EQ(activityRows(), (Rows{"1,1,1,1,4,1", "2,2,1,2,2,1", "3,3,0,3,9,1"}));
}

// Saves at once, as the request threads make them: activities moved between the two
// teachers while the teachers themselves are saved, as their form does. Every
// teacher's current hours must then be the sum of its activities'.
TEST_F(BookkeepingTest, SavesAtOnceKeepTheHoursOfEveryTeacher) {
  constexpr int kMovers = 4, kActivitiesEach = 3, kRounds = 15;
  std::vector<std::vector<std::uint64_t>> owned(kMovers);
  for (auto& ids : owned) {
    for (int i = 0; i < kActivitiesEach; ++i) ids.push_back(create({1, 1, 1, 1}).ID);
  }
  auto failing = [](const std::function<void()>& work) {
    return [work] {
      try {
        work();
      } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
      }
    };
  };
  std::vector<std::thread> threads;
  for (int m = 0; m < kMovers; ++m) {
    threads.emplace_back(failing([&, m] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < owned[m].size(); ++i) {
          std::uint64_t teacher = 1 + (round + i + m) % 2;
          std::uint64_t klass = 1 + (round + m) % 3;
          change(owned[m][i], {teacher, klass, 1 + i % 3, 1 + (round + m) % 5});
        }
      }
    }));
  }
  threads.emplace_back(failing([] {
    for (int round = 0; round < kRounds * 2; ++round) {
      Teacher teacher;
      must(currDB.First(teacher, 1 + round % 2));
      teacher.Hours = round;
      must(currDB.Save(teacher));
    }
  }));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(query("SELECT CONCAT(t.id, ':', t.curr_hours, ':', (SELECT COALESCE(SUM(a.hours), 0) "
                  "FROM activities a WHERE a.teacher_id = t.id AND a.deleted_at IS NULL)) "
                  "FROM teachers t ORDER BY t.id"),
            query("SELECT CONCAT(t.id, ':', t.curr_hours, ':', t.curr_hours) FROM teachers t "
                  "ORDER BY t.id"));
}

}  // namespace
}  // namespace zeltra::orm

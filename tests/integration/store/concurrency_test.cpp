// Many threads through one shared handle at once, as the request threads use
// currDB: every operation succeeds and sees its own results.
#include <atomic>
#include <thread>

#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

// With the count below this makes 32 * 15 = 480 notes in all.
constexpr int kThreads = 32;
// Odd, so the halving in the first case rounds down: 7 notes are deleted per thread and 8 stay.
constexpr int kNotesPerThread = 15;

class ConcurrencyTest : public StoreTest {
 protected:
  ConcurrencyTest() : StoreTest("zeltra_store_concurrency_test") {}

  // Runs `work(index)` on kThreads threads started together.
  void OnThreads(const std::function<void(int)>& work) {
    // Each thread counts itself in and then yields until all have arrived, so the work overlaps
    // instead of early threads finishing before late ones start.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop goes on changing it. The rest is captured
      // by reference and stays valid, since the threads are joined before this method returns.
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // An exception leaving a thread's function would terminate the whole test program, so it
        // becomes an ordinary failure of the case.
        try {
          work(i);
        } catch (const std::exception& failure) {
          ADD_FAILURE() << "thread " << i << ": " << failure.what();
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
};

TEST_F(ConcurrencyTest, ThreadsCreateFindSaveAndDeleteThroughOneHandle) {
  std::atomic<int> failures{0};
  // Called from all threads at once, hence the atomic counter.
  auto check = [&](const store::DB& result, const std::string& what) {
    if (auto error = result.Err()) {
      failures.fetch_add(1);
      ADD_FAILURE() << what << ": " << error->message;
    }
  };
  OnThreads([&](int thread) {
    // The dash ends the number, so the pattern for thread 1, "t1-%", does not match the titles of
    // thread 10, "t10-0" and on.
    std::string prefix = fmt::format("t{}-", thread);
    std::vector<Note> mine;
    for (int k = 0; k < kNotesPerThread; ++k) {
      Note note;
      note.Title = prefix + std::to_string(k);
      note.Count = k;
      check(db.Create(note), "create");
      mine.push_back(note);
    }
    std::vector<Note> found;
    check(db.Where("title LIKE ?", prefix + "%").Find(found), "find");
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kNotesPerThread));
    for (auto& note : mine) {
      // Counts 0 to 14 become 100 to 114, which tells a saved note from one that was only created.
      note.Count += 100;
      check(db.Save(note), "save");
      Note read;
      check(db.First(read, note.ID), "first");
      EXPECT_EQ(read.Title, note.Title);
      EXPECT_EQ(read.Count, note.Count);
    }
    // Changes the first note's count from 100 to 7, the one value under 100 that the final query
    // accepts.
    check(db.For(mine.front()).UpdateColumn(&Note::Count, 7), "update column");
    // The first seven notes, including the one just set to 7.
    std::vector<Note> half(mine.begin(), mine.begin() + kNotesPerThread / 2);
    check(db.Delete(half), "delete");
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM notes"), std::to_string(kThreads * kNotesPerThread));
  // 32 * (15 - 7) = 256 live notes; the others are only marked as deleted, so the count above
  // still finds all 480.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM notes WHERE deleted_at IS NULL"),
            std::to_string(kThreads * (kNotesPerThread - kNotesPerThread / 2)));
  // Deleted rows are counted too, so every note must have kept its save or its column update.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM notes WHERE count >= 100 OR count = 7"),
            std::to_string(kThreads * kNotesPerThread));
}

TEST_F(ConcurrencyTest, ThreadsLinkAndLoadThroughOneHandle) {
  orm::Teacher shared;
  shared.Name = "Shared";
  shared = Stored(shared);
  std::vector<orm::Class> classes(4);
  for (auto& c : classes) c = Stored(c);
  std::atomic<int> failures{0};
  OnThreads([&](int thread) {
    orm::Teacher own;
    own.Name = fmt::format("Teacher {}", thread);
    if (auto error = db.Create(own).Err()) ADD_FAILURE() << error->message;
    for (auto& original : classes) {
      // Each thread works on copies, so the threads compete for the same database rows but never
      // for the same C++ objects.
      orm::Class c = original;
      // Every thread links the same pairs of the shared teacher, and its own.
      orm::Teacher mine = shared;
      for (auto* teacher : {&mine, &own}) {
        if (auto error = db.For(*teacher).Link(&orm::Teacher::Classes, c).Err()) {
          failures.fetch_add(1);
          ADD_FAILURE() << "link: " << error->message;
        }
      }
    }
    std::vector<orm::Teacher> loaded;
    if (auto error = db.Preload(&orm::Teacher::Classes).Find(loaded).Err())
      ADD_FAILURE() << error->message;
    // Other threads may still be linking, so the loaded list is in flux. Only this thread's own
    // teacher, whose links are complete, has a result that can be checked.
    auto self = std::find_if(loaded.begin(), loaded.end(), [&](auto& t) { return t.ID == own.ID; });
    ASSERT_NE(self, loaded.end());
    ASSERT_TRUE(self->Classes.has_value());
    EXPECT_EQ(self->Classes->size(), classes.size());
  });
  EXPECT_EQ(failures.load(), 0);
  // All 32 threads link the same four pairs, and repeated links must leave one row each.
  EXPECT_EQ(
      Scalar(fmt::format("SELECT COUNT(*) FROM teacher_classes WHERE teacher_id = {}", shared.ID)),
      std::to_string(classes.size()));
  // Four classes for each of the 32 own teachers and the shared one: 4 * 33 = 132 rows.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM teacher_classes"),
            std::to_string(classes.size() * (kThreads + 1)));
}

TEST_F(ConcurrencyTest, ThreadsSaveActivitiesWhoseHooksKeepTheirTeachers) {
  orm::Subject subject;
  subject.Name = "Maths";
  subject = Stored(subject);
  orm::Class c;
  c.Name = "1A";
  c = Stored(c);
  OnThreads([&](int thread) {
    orm::Teacher teacher;
    teacher.Name = fmt::format("Teacher {}", thread);
    if (auto error = db.Create(teacher).Err()) ADD_FAILURE() << error->message;
    // Hours 1, 2 and 3 add up to the 6 expected below.
    for (int k = 1; k <= 3; ++k) {
      orm::Activity activity;
      activity.ClassID = c.ID;
      activity.SubjectID = subject.ID;
      activity.TeacherID = teacher.ID;
      activity.Hours = k;
      if (auto error = db.Create(activity).Err()) ADD_FAILURE() << error->message;
    }
  });
  // DISTINCT folds equal values, so a single "6" means that every teacher has the right sum.
  EXPECT_EQ(Query("SELECT DISTINCT curr_hours FROM teachers"), std::vector<std::string>{"6"});
  // Three activities in the same class and subject leave one class link and one subject link per
  // teacher.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM teacher_classes"), std::to_string(kThreads));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM teacher_subjects"), std::to_string(kThreads));
}

// Instances that start together migrate the same database at once: each finds a
// table or column missing, and all but one then find it made by another.
TEST_F(ConcurrencyTest, ThreadsMigrateTheSameMissingTablesAndColumnsAtOnce) {
  struct Case {
    const char* name;
    const char* before;  // what goes missing before the threads migrate
  };
  const Case cases[] = {
      {"missing tables", "DROP TABLE notes, folders"},
      {"missing column", "ALTER TABLE notes DROP COLUMN count"},
      {"missing index", "DROP INDEX idx_notes_deleted_at ON notes"},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 3; ++round) {
      // Repeated in every round, because the migration of the round before has put the missing
      // piece back.
      Run(c.before);
      OnThreads([&](int) {
        if (auto error = db.Migrate<Note, Folder>().Err()) {
          ADD_FAILURE() << c.name << ": " << error->message;
        }
      });
      // The answer 1 shows that the column exists again, whichever of the threads added it.
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                       "DATABASE() AND table_name = 'notes' AND column_name = 'count'"),
                "1")
          << c.name;
      // This view has one row per indexed column, so an index on a single column counts as 1.
      EXPECT_EQ(
          Scalar("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = "
                 "DATABASE() AND table_name = 'notes' AND index_name = 'idx_notes_deleted_at'"),
          "1")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace zeltra::storetest

// Writes against MariaDB: create, save, delete, update column, link and unlink,
// their hooks, association steps and errors; and how values travel.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

using namespace std::chrono;
using orm::Class;
using orm::Issue;
using orm::Subject;
using orm::Teacher;
using Ids = std::vector<std::uint64_t>;
using Lines = std::vector<std::string>;

// The calendar values are taken as UTC, because sys_days counts from the epoch without a zone. In
// a case that runs in Rome time, at(2024, 7, 1, 10, 34, 56) therefore appears in the column as
// 12:34:56.
store::Time at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// The time as wall-clock text of the process's zone, as a date-time column shows it.
std::string wallClock(store::Time time) {
  // The fraction is cut with floor before the conversion, so the text names the same second as the
  // floored times the tests compare with. localtime_r then applies the zone in force at the call,
  // so the same time gives another text inside a ScopedTimeZone.
  std::time_t t = system_clock::to_time_t(floor<seconds>(time));
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Runs the case in another local time zone than the server's.
class ScopedTimeZone {
 public:
  // TZ belongs to the whole process, so the previous value is kept for the destructor. It is
  // copied into a string because the pointer from getenv may no longer hold after setenv.
  // localtime_r need not look at TZ again by itself, hence the call of tzset.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A failed ASSERT returns from the test body early; restoring in the destructor covers that path
  // too, so later cases do not run in the wrong zone.
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty means TZ was not set at all, which differs from a TZ set to an empty text: the first is
  // undone with unsetenv, the second with setenv.
  std::optional<std::string> old_;
};

class WriteTest : public StoreTest {
 protected:
  WriteTest() : StoreTest("zeltra_store_write_test") {}

  // Every column of the note's row, as text.
  std::string Row(std::uint64_t id) {
    // CONCAT_WS drops NULL arguments together with their separator, so each nullable column is
    // turned into the word NULL to keep its place. An empty title stays empty and shows as two
    // bars in a row, as in "42|...|...|NULL||0|0". The query has no condition on deleted_at, so
    // marked rows are read as well.
    return Scalar(fmt::format(
        "SELECT CONCAT_WS('|', id, IFNULL(created_at, 'NULL'), IFNULL(updated_at, 'NULL'), "
        "IFNULL(deleted_at, 'NULL'), IFNULL(title, 'NULL'), IFNULL(count, 'NULL'), "
        "IFNULL(folder_id, 'NULL')) FROM notes WHERE id = {}",
        id));
  }
  // The argument goes in right after FROM, so it can carry its own WHERE. Rows marked as deleted
  // count too unless that condition leaves them out, and the result is text, to be compared with
  // "1" and not 1.
  std::string Count(const std::string& tableAndCondition) {
    return Scalar("SELECT COUNT(*) FROM " + tableAndCondition);
  }
  Teacher StoredTeacher(std::string name) {
    Teacher teacher;
    teacher.Name = std::move(name);
    return Stored(teacher);
  }
  Class StoredClass(std::string name) {
    Class c;
    c.Name = std::move(name);
    return Stored(c);
  }
};

// ---- values ---------------------------------------------------------------------------

TEST_F(WriteTest, TimesAreWrittenAndReadAsLocalWallClockToTheSecond) {
  ScopedTimeZone zone("Europe/Rome");
  Note note = StoredNote("times");
  // In Rome these cover both offsets and a change of date: 23:30 UTC on 15 January is 00:30 on the
  // 16th, and 01:00 UTC on 31 March is 03:00, just after the clocks skip from 02:00.
  const store::Time times[] = {
      at(2024, 7, 1, 10, 34, 56),                     // summer time
      at(2024, 1, 15, 23, 30, 0),                     // winter time, another local day
      at(2024, 3, 31, 1, 0, 0),                       // first hour of summer time
      at(2024, 2, 29, 12, 0, 1) + milliseconds(999),  // a fraction is not kept
      floor<seconds>(system_clock::now()),
  };
  // One row is saved again for each time, so the table holds a single note and the search by
  // created_at must find exactly one.
  for (store::Time time : times) {
    note.CreatedAt = time;
    ASSERT_FALSE(db.Save(note).Err());
    // The column's text is checked apart from the reading below. A wrong offset applied both on
    // writing and on reading would cancel out, and the round trip alone would not show it.
    EXPECT_EQ(Scalar(fmt::format("SELECT created_at FROM notes WHERE id = {}", note.ID)),
              wallClock(time));
    Note read;
    ASSERT_FALSE(db.First(read, note.ID).Err());
    EXPECT_EQ(read.CreatedAt, floor<seconds>(time)) << wallClock(time);
    std::vector<Note> byTime;
    // A time bound as a parameter has to go through the same conversion as a stored one, or the
    // equality would miss the row that was just written.
    ASSERT_FALSE(db.Where("created_at = ?", floor<seconds>(time)).Find(byTime).Err());
    EXPECT_EQ(byTime.size(), 1u) << wallClock(time);
  }

  // One result whose rows lie in hours of different offsets.
  Run("DELETE FROM notes");
  // The rows now come back in a single result, with winter and summer times mixed. An offset
  // worked out for one row and reused for the next would put some of them an hour off.
  std::vector<store::Time> expected;
  for (store::Time time : times) {
    Note stored = StoredNote("many");
    stored.CreatedAt = time;
    ASSERT_FALSE(db.Save(stored).Err());
    expected.push_back(floor<seconds>(time));
  }
  std::vector<Note> all;
  ASSERT_FALSE(db.Find(all).Err());
  ASSERT_EQ(all.size(), expected.size());
  // The comparison goes by position, so it relies on Find giving the rows in the order they were
  // stored.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].CreatedAt, expected[i]) << wallClock(expected[i]);
  }

  Note created;
  // The lower bound is floored because the stamp has whole seconds: a note created at 10:00:00.7
  // carries 10:00:00, which would lie before an unfloored start. The upper bound needs no
  // rounding.
  auto before = floor<seconds>(system_clock::now());
  created = StoredNote("now");
  auto after = system_clock::now();
  EXPECT_GE(created.CreatedAt, before);
  EXPECT_LE(created.CreatedAt, after);
  Note read;
  ASSERT_FALSE(db.First(read, created.ID).Err());
  EXPECT_EQ(read.CreatedAt, created.CreatedAt);
  EXPECT_EQ(read.UpdatedAt, created.UpdatedAt);
  EXPECT_FALSE(read.DeletedAt.has_value());
}

TEST_F(WriteTest, TextsOfAnyLengthAndContentComeBackAsWritten) {
  // The longest text below has 70000 bytes, more than the 65535 a plain text column can hold.
  Run("ALTER TABLE notes MODIFY title mediumtext");
  // The lengths step over 1024 by one on each side, and short texts follow long ones so that
  // leftovers of a longer value would show. The text with a NUL is built with its length of 10,
  // since the constructor without one would stop after "nul".
  const std::string texts[] = {
      "",
      std::string(1023, 'a'),
      std::string(1024, 'b'),
      std::string(1025, 'c'),
      "short after long",
      std::string(5000, 'd'),
      std::string(70000, 'e'),
      "x",
      "'); DROP TABLE notes; --",
      std::string("nul\0inside", 10),
      "back\\slash \"quotes\" 'single' \xc3\xa8\xe2\x82\xac",
  };
  Ids ids;
  for (const auto& text : texts) ids.push_back(StoredNote(text).ID);

  std::vector<Note> notes;
  ASSERT_FALSE(db.Find(notes).Err());
  ASSERT_EQ(notes.size(), std::size(texts));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].ID, ids[i]);
    EXPECT_EQ(notes[i].Title.size(), texts[i].size()) << i;
    // Comparing inside EXPECT_TRUE keeps a failure from printing tens of thousands of characters;
    // the sizes checked before it and the index tell which text went wrong.
    EXPECT_TRUE(notes[i].Title == texts[i]) << i;
  }
  // Index 6 is the text of 70000 bytes, read here as a single record instead of as part of a list.
  Note one;
  ASSERT_FALSE(db.First(one, ids[6]).Err());
  EXPECT_TRUE(one.Title == texts[6]);

  // Several long columns in one row, and short ones after them.
  Run("ALTER TABLE teachers MODIFY name mediumtext, MODIFY surname mediumtext, "
      "MODIFY email mediumtext");
  // The long values change columns from row to row: the email shrinks from 1500 characters to one,
  // while the surname grows from 2000 to 4000. Each column must therefore take its length anew for
  // every row.
  Run("INSERT INTO teachers (name, surname, email, username) VALUES "
      "(REPEAT('n', 3000), REPEAT('s', 2000), REPEAT('e', 1500), 'u1'), "
      "('short', REPEAT('t', 4000), 'e', 'u2'), ('a', 'b', 'c', 'u3')");
  std::vector<Teacher> teachers;
  ASSERT_FALSE(db.Find(teachers).Err());
  ASSERT_EQ(teachers.size(), 3u);
  EXPECT_TRUE(teachers[0].Name == std::string(3000, 'n'));
  EXPECT_TRUE(teachers[0].Surname == std::string(2000, 's'));
  EXPECT_TRUE(teachers[0].Email == std::string(1500, 'e'));
  EXPECT_EQ(teachers[0].Username, "u1");
  EXPECT_EQ(teachers[1].Name, "short");
  EXPECT_TRUE(teachers[1].Surname == std::string(4000, 't'));
  EXPECT_EQ(teachers[1].Email, "e");
  // Joining the four short fields checks them at once: any character left from the rows before
  // would make the text longer than "abcu3".
  EXPECT_EQ(teachers[2].Name + teachers[2].Surname + teachers[2].Email + teachers[2].Username,
            "abcu3");
}

// ---- create -----------------------------------------------------------------------------

TEST_F(WriteTest, CreateRunsItsHooksAroundTheInsertInOneTransaction) {
  Lines log;
  Note note;
  note.Title = "created";
  // The hook looks at the table in two ways: tx.Find reads inside the transaction, Count reads
  // outside it. After the insert the first sees one row and the second still none, which shows
  // that the commit comes after the last hook.
  note.onHook = [&](std::string_view hook, Note& self, const store::DB& tx) {
    std::vector<Note> seen;
    EXPECT_FALSE(tx.Find(seen).Err());
    log.push_back(fmt::format("{} id={} rows={} outside={}{}", hook, self.ID, seen.size(),
                              Count("notes"), tx.InTransaction() ? " tx" : ""));
  };
  ASSERT_FALSE(db.Create(note).Err());
  EXPECT_EQ(log,
            (Lines{"BeforeSave id=0 rows=0 outside=0 tx", "BeforeCreate id=0 rows=0 outside=0 tx",
                   "AfterCreate id=1 rows=1 outside=0 tx", "AfterSave id=1 rows=1 outside=0 tx"}));
  EXPECT_EQ(Count("notes"), "1");
}

TEST_F(WriteTest, CreateStampsNowWritesZeroValuesAndKeepsAnExplicitId) {
  // The times set here must be overwritten by Create, while the id must be kept. Title, count and
  // folder stay at their defaults and have to reach the row as an empty text and zeros, not as
  // NULL.
  Note note;
  note.ID = 42;
  note.CreatedAt = at(2001, 1, 1, 0, 0, 0);
  note.UpdatedAt = at(2002, 1, 1, 0, 0, 0);
  note.DeletedAt = std::nullopt;
  auto before = floor<seconds>(system_clock::now());
  ASSERT_FALSE(db.Create(note).Err());
  EXPECT_EQ(note.ID, 42u);
  EXPECT_GE(note.CreatedAt, before);
  EXPECT_EQ(note.UpdatedAt, note.CreatedAt);
  EXPECT_EQ(Row(42), fmt::format("42|{0}|{0}|NULL||0|0", wallClock(note.CreatedAt)));

  Note next = StoredNote("next");
  // After a row with the explicit id 42, the table's own numbering goes on from there.
  EXPECT_EQ(next.ID, 43u);

  Lines log;
  Note again;
  again.ID = 42;
  HookLog hooks;
  hooks.Attach(again);
  EXPECT_EQ(Error(db.Create(again)), "Error 1062: Duplicate entry '42' for key 'PRIMARY'");
  // The insert fails between the two pairs of hooks, so the Before hooks have run and the After
  // hooks must not.
  EXPECT_EQ(hooks.entries, (Lines{"BeforeSave tx", "BeforeCreate tx"}));
  EXPECT_EQ(Count("notes"), "2");
}

TEST_F(WriteTest, CreateSavesBelongsToFirstAndListsAfter) {
  Teacher anna = StoredTeacher("Anna");
  // Anna is already stored and changed only in memory, so the new surname can reach her row only
  // if creating the class saves its existing teachers as well as the new ones.
  anna.Surname = "Changed";
  Teacher fresh;
  fresh.Name = "Fresh";
  Teacher coordinator;
  coordinator.Name = "Coord";

  Class c;
  c.Name = "with associations";
  c.Coordinator = coordinator;
  c.Teachers = std::vector<store::One<Teacher>>{fresh, anna};
  ASSERT_FALSE(db.Create(c).Err());

  // The coordinator has to be stored before the class, because the class's row holds the
  // coordinator's id. The join rows need the id of the class and so can only follow it.
  ASSERT_NE(c.Coordinator->ID, 0u);
  EXPECT_EQ(c.CoordinatorID, c.Coordinator->ID);
  EXPECT_EQ(Scalar(fmt::format("SELECT coordinator_id FROM classes WHERE id = {}", c.ID)),
            std::to_string(c.Coordinator->ID));
  ASSERT_NE((*c.Teachers)[0]->ID, 0u);
  EXPECT_EQ(Scalar(fmt::format("SELECT surname FROM teachers WHERE id = {}", anna.ID)), "Changed");
  // Anna was stored before the class was created, so her id is the lower one and she comes first
  // in this order.
  EXPECT_EQ(Query(fmt::format("SELECT teacher_id FROM teacher_classes WHERE class_id = {} ORDER "
                              "BY teacher_id",
                              c.ID)),
            (Lines{std::to_string(anna.ID), std::to_string((*c.Teachers)[0]->ID)}));

  Teacher withIssues;
  withIssues.Name = "Issues";
  withIssues.Issues = std::vector<Issue>(2);
  ASSERT_FALSE(db.Create(withIssues).Err());
  EXPECT_EQ(Count(fmt::format("issues WHERE teacher_id = {}", withIssues.ID)), "2");
  EXPECT_EQ((*withIssues.Issues)[1].TeacherID, withIssues.ID);
}

TEST_F(WriteTest, SaveSavesAssociationsUnlessSwitchedOff) {
  Teacher anna = StoredTeacher("Anna");
  anna.Classes = std::vector<store::One<Class>>(1);
  (*anna.Classes)[0].Mutable().Name = "new class";
  ASSERT_FALSE(db.Save(anna).Err());
  std::uint64_t classID = (*anna.Classes)[0]->ID;
  ASSERT_NE(classID, 0u);
  EXPECT_EQ(Count(fmt::format("teacher_classes WHERE teacher_id = {} AND class_id = {}", anna.ID,
                              classID)),
            "1");

  // SaveAssociations gives back a handle of its own. What is written through off leaves the
  // associations alone, while db keeps saving them, as the last part of the test checks.
  auto off = db.SaveAssociations(false);
  Class plain;
  plain.Name = "plain";
  plain.Coordinator.Mutable().Name = "never stored";
  plain.Teachers = std::vector<store::One<Teacher>>{anna};
  plain.Teachers->front().Mutable().Name = "never written";
  ASSERT_FALSE(off.Create(plain).Err());
  // The coordinator was never stored and has no id to hand over, so the key in the class stays 0.
  // Anna remains the only teacher, under her stored name.
  EXPECT_EQ(plain.CoordinatorID, 0u);
  EXPECT_EQ(Count("teachers"), "1");
  EXPECT_EQ(Count(fmt::format("teacher_classes WHERE class_id = {}", plain.ID)), "0");
  EXPECT_EQ(Scalar(fmt::format("SELECT name FROM teachers WHERE id = {}", anna.ID)), "Anna");

  plain.Name = "plain, saved";
  ASSERT_FALSE(off.Save(plain).Err());
  EXPECT_EQ(Count("teachers"), "1");
  EXPECT_EQ(Count(fmt::format("teacher_classes WHERE class_id = {}", plain.ID)), "0");
  EXPECT_EQ(Scalar(fmt::format("SELECT name FROM classes WHERE id = {}", plain.ID)),
            "plain, saved");
  // The switch belongs to the handle it was set on.
  Class other;
  other.Coordinator.Mutable().Name = "stored";
  ASSERT_FALSE(db.Create(other).Err());
  // The two are Anna and the coordinator saved with this last class.
  EXPECT_EQ(Count("teachers"), "2");
}

// ---- save -------------------------------------------------------------------------------

TEST_F(WriteTest, SaveOfAStoredRecordRunsItsHooksAroundTheUpdate) {
  Note note = StoredNote("old");
  Lines log;
  // The title logged is read from the row through tx, not taken from the record in memory. It
  // stays "old" through both Before hooks and turns "new" once the update has run.
  note.onHook = [&](std::string_view hook, Note&, const store::DB& tx) {
    Note row;
    EXPECT_FALSE(tx.First(row, note.ID).Err());
    log.push_back(fmt::format("{} {}{}", hook, row.Title, tx.InTransaction() ? " tx" : ""));
  };
  note.Title = "new";
  ASSERT_FALSE(db.Save(note).Err());
  EXPECT_EQ(log, (Lines{"BeforeSave old tx", "BeforeUpdate old tx", "AfterUpdate new tx",
                        "AfterSave new tx"}));
}

TEST_F(WriteTest, SaveWritesEveryColumnButTheId) {
  Note note = StoredNote("old", 5);
  Note other = StoredNote("other", 6);
  std::string otherRow = Row(other.ID);
  // An empty text and a zero are written like any other value; a save that skipped them would
  // leave "old" and 5 in the row.
  note.Title = "";
  note.Count = 0;
  note.FolderID = 9;
  note.CreatedAt = at(2020, 5, 6, 7, 8, 9);
  ASSERT_FALSE(db.Save(note).Err());
  // The created_at set by hand is kept, unlike in Create, and updated_at in the row must agree
  // with the one in memory.
  EXPECT_EQ(Row(note.ID), fmt::format("{}|{}|{}|NULL||0|9", note.ID, wallClock(note.CreatedAt),
                                      wallClock(note.UpdatedAt)));
  EXPECT_EQ(Row(other.ID), otherRow);

  // deleted_at is a column like the others.
  note.DeletedAt = at(2021, 1, 1, 0, 0, 0);
  ASSERT_FALSE(db.Save(note).Err());
  Note gone;
  // Reading leaves out rows whose deleted_at is set, so the note can no longer be found although
  // its row is still there.
  EXPECT_TRUE(NotFound(db.First(gone, note.ID)));
}

TEST_F(WriteTest, SavingAnUnchangedRecordTwiceWithinOneSecondSucceedsAndLeavesTheRow) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt starts with a second, so that a slow machine has the whole of it.
    std::this_thread::sleep_until(ceil<seconds>(system_clock::now()));
    // updated_at holds whole seconds, so the saves rewrite identical values only while the second
    // lasts. MariaDB then reports no changed row, which looks the same as a missing one until the
    // row is read back.
    auto second = floor<seconds>(system_clock::now());
    Note note = StoredNote(fmt::format("unchanged {}", attempt));
    std::string row = Row(note.ID);
    HookLog hooks;
    hooks.Attach(note);
    auto first = db.Save(note);
    auto before = Sent();
    auto again = db.Save(note);
    auto sent = Sent() - before;
    // This check stands before the expectations, so an attempt that ran into the next second is
    // dropped without being judged.
    if (floor<seconds>(system_clock::now()) != second) continue;  // crossed a second; again
    // The update changed nothing, so the row was read back: begin, update, select, commit.
    EXPECT_EQ(sent, 4u);
    EXPECT_FALSE(first.Err()) << Error(first);
    EXPECT_FALSE(again.Err()) << Error(again);
    EXPECT_EQ(Row(note.ID), row);
    EXPECT_EQ(Count("notes WHERE title LIKE 'unchanged%'"), "1");
    EXPECT_EQ(hooks.entries,
              (Lines{"BeforeSave tx", "BeforeUpdate tx", "AfterUpdate tx", "AfterSave tx",
                     "BeforeSave tx", "BeforeUpdate tx", "AfterUpdate tx", "AfterSave tx"}));
    return;
  }
  FAIL() << "every attempt crossed a second";
}

TEST_F(WriteTest, SavingARecordWhoseRowWasDeletedFailsAndChangesNothing) {
  Note note = StoredNote("deleted");
  // The copy is taken before the delete, so it does not know that its row is marked. Its save
  // finds no live row to update, goes on to an insert with the same id and collides with the
  // marked row.
  Note copy = note;
  ASSERT_FALSE(db.Delete(note).Err());
  std::string row = Row(note.ID);

  copy.Title = "saved again";
  copy.onHook = [&](std::string_view hook, Note&, const store::DB& tx) {
    // AfterSave already runs at the end of the update round, before the insert is tried. The side
    // note is thus written successfully first, and only the rollback of the whole transaction can
    // remove it.
    if (hook != "AfterSave") return;
    Note side;
    side.Title = "written by a hook";
    EXPECT_FALSE(tx.Create(side).Err());
  };
  auto saved = db.Save(copy);
  EXPECT_EQ(Error(saved),
            fmt::format("Error 1062: Duplicate entry '{}' for key 'PRIMARY'", note.ID));
  EXPECT_FALSE(NotFound(saved));
  EXPECT_EQ(Row(note.ID), row);
  EXPECT_EQ(Count("notes"), "1");  // neither the record nor the hook's write
}

TEST_F(WriteTest, SavingARecordWithAnIdWithoutRowCreatesItWithThatId) {
  Note note;
  note.ID = 9;
  note.Title = "nine";
  HookLog hooks;
  hooks.Attach(note);
  ASSERT_FALSE(db.Save(note).Err());
  EXPECT_EQ(note.ID, 9u);
  EXPECT_EQ(Row(9), fmt::format("9|{0}|{0}|NULL|nine|0|0", wallClock(note.CreatedAt)));
  // The hooks run in two full rounds: the update round matches no row, and the create round then
  // inserts the record with its id. A hook on such a record must cope with being called twice in
  // one save.
  EXPECT_EQ(hooks.entries,
            (Lines{"BeforeSave tx", "BeforeUpdate tx", "AfterUpdate tx", "AfterSave tx",
                   "BeforeSave tx", "BeforeCreate tx", "AfterCreate tx", "AfterSave tx"}));
}

// ---- delete -----------------------------------------------------------------------------

TEST_F(WriteTest, DeleteMarksTheRowsConcernedAndRunsTheHooksOncePerRecord) {
  struct Case {
    const char* name;
    std::function<store::DB(std::vector<Note>& notes)> remove;
    Ids deleted;
    Lines hooks;
  };
  // For a list, all Before hooks run before the first After hook. In the case with conditions,
  // notes[5] has id 0, so count >= 4 alone picks rows 4 and 5. With a stored record, id and
  // condition must both hold: id 2 with count 99 marks nothing, yet its hooks still run.
  const Case cases[] = {
      {"one record",
       [&](auto& notes) { return db.Delete(notes[1]); },
       {2},
       {"BeforeDelete 2 tx", "AfterDelete 2 tx"}},
      {"a list",
       [&](auto& notes) {
         std::vector<Note> list{notes[0], notes[2], notes[3]};
         return db.Delete(list);
       },
       {1, 3, 4},
       {"BeforeDelete 1 tx", "BeforeDelete 3 tx", "BeforeDelete 4 tx", "AfterDelete 1 tx",
        "AfterDelete 3 tx", "AfterDelete 4 tx"}},
      {"a list of one",
       [&](auto& notes) {
         std::vector<Note> list{notes[4]};
         return db.Delete(list);
       },
       {5},
       {"BeforeDelete 5 tx", "AfterDelete 5 tx"}},
      {"conditions",
       [&](auto& notes) { return db.Where("count >= ?", 4).Delete(notes[5]); },
       {4, 5},
       {"BeforeDelete 0 tx", "AfterDelete 0 tx"}},
      {"a record and a condition",
       [&](auto& notes) { return db.Where("count = ?", 99).Delete(notes[1]); },
       {},
       {"BeforeDelete 2 tx", "AfterDelete 2 tx"}},
      {"an empty list",
       [&](auto&) {
         std::vector<Note> none;
         return db.Delete(none);
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    // The rows are really removed here, not marked, so that each case can insert the ids 1 to 5
    // again.
    Run("DELETE FROM notes");
    Lines log;
    std::vector<Note> notes;
    for (int i = 1; i <= 5; ++i) {
      Note note;
      note.ID = static_cast<std::uint64_t>(i);
      note.Count = i;
      notes.push_back(Stored(note));
    }
    notes.emplace_back();  // a new record, for deletes by condition
    for (auto& note : notes) {
      // The hooks are attached before the case runs, so the lists it builds from copies of these
      // notes carry them along and write to the same log.
      note.onHook = [&log](std::string_view hook, Note& self, const store::DB& tx) {
        log.push_back(fmt::format("{} {}{}", hook, self.ID, tx.InTransaction() ? " tx" : ""));
      };
    }
    auto result = c.remove(notes);
    EXPECT_FALSE(result.Err()) << c.name << ": " << Error(result);
    Lines deleted;
    for (auto id : c.deleted) deleted.push_back(std::to_string(id));
    EXPECT_EQ(Query("SELECT id FROM notes WHERE deleted_at IS NOT NULL ORDER BY id"), deleted)
        << c.name;
    // All five rows must still exist whatever the case deleted, since a delete only sets
    // deleted_at.
    EXPECT_EQ(Count("notes"), "5") << c.name;
    EXPECT_EQ(log, c.hooks) << c.name;
  }
}

TEST_F(WriteTest, ListsLongerThanOneStatementTakesAreLoadedAndDeletedInParts) {
  constexpr int kFolders = 40000;  // more ids than placeholders one statement may hold
  // seq_1_to_N is a table MariaDB makes up on the fly, so one statement inserts all the rows.
  // Folder and note numbers run in step, which gives folder i exactly one note with folder_id i.
  Run(fmt::format("INSERT INTO folders (id, name) SELECT seq, 'f' FROM seq_1_to_{}", kFolders));
  Run(fmt::format("INSERT INTO notes (folder_id, title) SELECT seq, 'n' FROM seq_1_to_{}",
                  kFolders));
  std::vector<Folder> folders;
  auto before = Sent();
  ASSERT_FALSE(db.Preload(&Folder::Notes).Find(folders).Err());
  EXPECT_EQ(Sent() - before, 3u);  // the folders, then their notes in two parts
  ASSERT_EQ(folders.size(), static_cast<std::size_t>(kFolders));
  // Looking at every folder catches a note lost or given to the wrong folder where one part ends
  // and the next begins. ASSERT stops at the first such folder instead of reporting thousands.
  for (const auto& folder : folders) {
    ASSERT_TRUE(folder.Notes && folder.Notes->size() == 1) << folder.ID;
    ASSERT_EQ(folder.Notes->front().FolderID, folder.ID);
  }
  ASSERT_FALSE(db.Delete(folders).Err());
  EXPECT_EQ(Count("folders WHERE deleted_at IS NULL"), "0");
}

TEST_F(WriteTest, DeleteWithoutAnIdOrAConditionDeletesNothing) {
  StoredNote("kept");
  Note blank;
  // Without an id or a condition the statement would concern the whole table, so the call must
  // give an error.
  EXPECT_NE(Error(db.Delete(blank)), "");
  // A list of new records concerns no row, with or without a condition.
  std::vector<Note> blanks(2);
  EXPECT_EQ(Error(db.Delete(blanks)), "");
  // The condition matches every row, but a list still limits the delete to its own ids, and here
  // it has none. A single new record behaves differently: there the condition alone chooses the
  // rows.
  EXPECT_EQ(Error(db.Where("1 = 1").Delete(blanks)), "");
  EXPECT_EQ(Count("notes WHERE deleted_at IS NULL"), "1");
}

TEST_F(WriteTest, DeleteKeepsJoinRowsRowsPointingAtItAndEarlierDeletions) {
  Teacher anna = StoredTeacher("Anna");
  Class c = StoredClass("class");
  Run(fmt::format("INSERT INTO teacher_classes VALUES ({}, {})", anna.ID, c.ID));
  Run(fmt::format("INSERT INTO teacher_subjects (teacher_id, subject_id) VALUES ({}, 5)", anna.ID));
  Run(fmt::format("INSERT INTO activities (teacher_id, class_id, hours) VALUES ({}, {}, 3)",
                  anna.ID, c.ID));
  Run(fmt::format("UPDATE classes SET coordinator_id = {} WHERE id = {}", anna.ID, c.ID));
  ASSERT_FALSE(db.Delete(anna).Err());
  EXPECT_TRUE(anna.DeletedAt.has_value());
  EXPECT_EQ(Count("teacher_classes"), "1");
  EXPECT_EQ(Count("teacher_subjects"), "1");
  EXPECT_EQ(Count("activities WHERE deleted_at IS NULL"), "1");
  EXPECT_EQ(Scalar("SELECT coordinator_id FROM classes"), std::to_string(anna.ID));

  Run("UPDATE notes SET deleted_at = '2001-01-01 00:00:00'");
  Note old = StoredNote("old");
  // The mark is set with SQL behind the record's back, so old still looks live in memory. Deleting
  // it must succeed and keep the first time of deletion.
  Run(fmt::format("UPDATE notes SET deleted_at = '2001-01-01 00:00:00' WHERE id = {}", old.ID));
  EXPECT_FALSE(db.Delete(old).Err());
  EXPECT_EQ(Scalar(fmt::format("SELECT deleted_at FROM notes WHERE id = {}", old.ID)),
            "2001-01-01 00:00:00");
}

// The trash: Deleted reads the deleted rows only, Restore takes one back without a
// hook, and neither reaches a live row or one that is not there.
TEST_F(WriteTest, DeletedRowsAreReadAndRestoredOneByOne) {
  Note kept = StoredNote("kept"), gone = StoredNote("gone"), other = StoredNote("other");
  ASSERT_FALSE(db.Delete(gone).Err());
  ASSERT_FALSE(db.Delete(other).Err());
  std::vector<Note> trash;
  ASSERT_FALSE(db.Deleted().Find(trash).Err());
  Lines ids;
  for (const Note& note : trash) ids.push_back(std::to_string(note.ID));
  EXPECT_EQ(ids, (Lines{std::to_string(gone.ID), std::to_string(other.ID)}));
  Note found;
  EXPECT_TRUE(store::NotFound(db.Deleted().First(found, kept.ID)));

  Lines hooks;
  gone.onHook = [&hooks](std::string_view hook, Note&, const store::DB&) {
    hooks.emplace_back(hook);
  };
  ASSERT_FALSE(db.Restore(gone).Err());
  EXPECT_FALSE(gone.DeletedAt.has_value());
  EXPECT_TRUE(hooks.empty());
  EXPECT_EQ(Query("SELECT id FROM notes WHERE deleted_at IS NULL ORDER BY id"),
            (Lines{std::to_string(kept.ID), std::to_string(gone.ID)}));

  // A live record, one never stored and one of no row are not in the trash.
  Note unknown;
  // Other was stored last, so an id 100 above its own belongs to no row.
  unknown.ID = other.ID + 100;
  for (Note* note : {&kept, &gone, &unknown}) EXPECT_TRUE(store::NotFound(db.Restore(*note)));
  Note fresh;
  EXPECT_TRUE(store::NotFound(db.Restore(fresh)));
  // Only other is still in the trash; the failed calls have changed nothing.
  EXPECT_EQ(Count("notes WHERE deleted_at IS NOT NULL"), "1");
}

// A described struct that does not begin with RecordBase.
struct Loose {
  std::uint64_t ID = 0;
  std::string Name;
};
// The empty second list says that the struct has no bases. Loose is described and even has an ID
// member, so the only thing it lacks as a record is RecordBase.
BOOST_DESCRIBE_STRUCT(Loose, (), (ID, Name))

// Storing one stops the build in its record type ("a stored record derives from
// RecordBase"); what that type asks of a record is this concept.
TEST_F(WriteTest, OnlyARecordThatBeginsWithRecordBaseIsStored) {
  static_assert(!store::Record<Loose>);
  static_assert(!store::Record<std::string>);
  static_assert(store::Record<Note>);
  static_assert(store::Record<Teacher>);
}

// ---- update column ------------------------------------------------------------------------

TEST_F(WriteTest, UpdateColumnWritesThatColumnAndUpdatedAtOnly) {
  // The second round writes the count the row already has, 1 over 1; hooks, memory and updated_at
  // must come out as in the first round, where 1 becomes 2.
  for (bool unchanged : {false, true}) {
    Note note = StoredNote("title", 1);
    // Both times are set back to 2001 so that a renewed updated_at and an untouched created_at can
    // be told apart without waiting for the next second.
    Run(
        fmt::format("UPDATE notes SET created_at = '2001-01-01 00:00:00', updated_at = "
                    "'2001-01-01 00:00:00' WHERE id = {}",
                    note.ID));
    Note other = StoredNote("other", 1);
    std::string otherRow = Row(other.ID);
    Lines log;
    note.Title = "changed in memory only";
    note.onHook = [&](std::string_view hook, Note& self, const store::DB& tx) {
      log.push_back(
          fmt::format("{} count={}{}", hook, self.Count, tx.InTransaction() ? " tx" : ""));
      // The record's FolderID becomes 77 while the row must keep 0: the update writes the named
      // column and updated_at, not what a hook changes elsewhere in the record.
      if (hook == "BeforeUpdate") self.FolderID = 77;  // stays in memory
    };
    std::int64_t value = unchanged ? 1 : 2;
    ASSERT_FALSE(db.For(note).UpdateColumn(&Note::Count, value).Err());
    EXPECT_EQ(note.Count, value);
    EXPECT_EQ(note.FolderID, 77u);
    // The new count is in the record before the first hook runs, so even BeforeSave sees it.
    EXPECT_EQ(log, (Lines{fmt::format("BeforeSave count={} tx", value),
                          fmt::format("BeforeUpdate count={} tx", value),
                          fmt::format("AfterUpdate count={} tx", value),
                          fmt::format("AfterSave count={} tx", value)}));
    EXPECT_EQ(Row(note.ID), fmt::format("{}|2001-01-01 00:00:00|{}|NULL|title|{}|0", note.ID,
                                        wallClock(note.UpdatedAt), value));
    EXPECT_NE(wallClock(note.UpdatedAt), "2001-01-01 00:00:00");
    EXPECT_EQ(Row(other.ID), otherRow);
  }
}

TEST_F(WriteTest, UpdateColumnFailsWithoutARowToWrite) {
  Note stored = StoredNote("stored");
  Note unsaved;
  struct Case {
    const char* name;
    std::function<store::DB()> update;
    std::string error;
  };
  // The first case has id 0 and thus no row to aim at. In the second the value has the right type,
  // so it compiles, and the id is refused only when the call runs.
  const Case cases[] = {
      {"record not stored", [&] { return db.For(unsaved).UpdateColumn(&Note::Count, 1); },
       "primary key can't be nil"},
      {"id", [&] { return db.For(stored).UpdateColumn(&Note::ID, std::uint64_t{1}); },
       "Note doesn't have column ID"},
  };
  std::string row = Row(stored.ID);
  for (const auto& c : cases) EXPECT_EQ(Error(c.update()), c.error) << c.name;
  EXPECT_EQ(Row(stored.ID), row);
}

TEST_F(WriteTest, UpdateColumnTakesOnlyAColumnOfTheOwnerAndAValueOfItsType) {
  // Once a name was a text: "count" given "12" stored 0, "title" given 42 stored "".
  static_assert(!CanUpdateColumn<Note, decltype(&Note::Count), const char*>);
  static_assert(!CanUpdateColumn<Note, decltype(&Note::Title), int>);
  static_assert(!CanUpdateColumn<Note, decltype(&Note::Count), double>);  // narrowing
  static_assert(!CanUpdateColumn<Note, const char*, int>);
  static_assert(!CanUpdateColumn<Note, decltype(&Teacher::CurrHours), int>);
  static_assert(!CanUpdateColumn<Note, decltype(&Folder::Notes), int>);  // no column
  static_assert(CanUpdateColumn<Note, decltype(&Note::Count), int>);
  static_assert(CanUpdateColumn<Note, decltype(&Note::Title), const char*>);
  // For an inherited member, &Teacher::Name has the type of a pointer into the base class, so a
  // check that insisted on Teacher itself would wrongly turn it down.
  static_assert(CanUpdateColumn<Teacher, decltype(&Teacher::Name), std::string>);  // inherited
  // No update column without the record it concerns.
  static_assert(!CanUpdateColumnWithoutOwner<decltype(&Note::Count)>);
}

// ---- link and unlink ----------------------------------------------------------------------

TEST_F(WriteTest, LinkingTwiceLeavesOneJoinRowAndUnlinkingAnAbsentLinkSucceeds) {
  Teacher anna = StoredTeacher("Anna");
  Class c = StoredClass("class");
  // The name and updated_at are noted before linking. A class that is already stored must only
  // gain a join row, so the name changed in memory below must not reach its row.
  std::string classRow = Scalar(
      fmt::format("SELECT CONCAT_WS('|', name, updated_at) FROM classes WHERE id = {}", c.ID));
  c.Name = "not written by link";
  ASSERT_FALSE(db.For(anna).Link(&Teacher::Classes, c).Err());
  ASSERT_FALSE(db.For(anna).Link(&Teacher::Classes, c).Err());
  auto pairs = [&] { return Count("teacher_classes"); };
  EXPECT_EQ(pairs(), "1");
  EXPECT_EQ(Scalar(fmt::format("SELECT CONCAT_WS('|', teacher_id, class_id) FROM teacher_classes")),
            fmt::format("{}|{}", anna.ID, c.ID));
  ASSERT_TRUE(anna.Classes.has_value());
  EXPECT_EQ(anna.Classes->back()->ID, c.ID);
  EXPECT_EQ(Scalar(fmt::format("SELECT CONCAT_WS('|', name, updated_at) FROM classes WHERE id = {}",
                               c.ID)),
            classRow);

  Class fresh;
  fresh.Name = "created by link";
  // This class has no id yet, so Link has to create it before the join row can be written.
  ASSERT_FALSE(db.For(anna).Link(&Teacher::Classes, fresh).Err());
  ASSERT_NE(fresh.ID, 0u);
  EXPECT_EQ(pairs(), "2");

  Class never = StoredClass("never linked");
  ASSERT_FALSE(db.For(anna).Unlink(&Teacher::Classes, never).Err());
  EXPECT_EQ(pairs(), "2");
  ASSERT_FALSE(db.For(anna).Unlink(&Teacher::Classes, c).Err());
  ASSERT_FALSE(db.For(anna).Unlink(&Teacher::Classes, c).Err());
  EXPECT_EQ(Query("SELECT class_id FROM teacher_classes"), Lines{std::to_string(fresh.ID)});
  // Unlink also has to take the class out of the list in memory, with no entry left from having
  // linked it twice.
  for (const auto& linked : *anna.Classes) EXPECT_NE(linked->ID, c.ID);
  // The three are the first class, the one created by Link and the one never linked: unlinking
  // removes the join row and leaves the class.
  EXPECT_EQ(Count("classes WHERE deleted_at IS NULL"), "3");

  // The other side of the same join table sees the pair.
  std::vector<Teacher> teachers;
  ASSERT_FALSE(db.For(fresh).Related(teachers, &Class::Teachers).Err());
  EXPECT_EQ(teachers.size(), 1u);
}

TEST_F(WriteTest, LinkingHasManySavesEveryElementWithTheOwnersId) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  Run(fmt::format("UPDATE teachers SET updated_at = '2001-01-01 00:00:00' WHERE id = {}", anna.ID));
  Issue earlier;
  earlier.TeacherID = bert.ID;
  earlier = Stored(earlier);
  // The earlier issue belongs to Bert in its row and is only placed in Anna's list. Linking
  // another issue saves the whole list under her id, so this one moves from Bert to Anna.
  anna.Issues = std::vector<Issue>{earlier};
  anna.Name = "not written";

  Issue issue;
  issue.Description = "linked";
  ASSERT_FALSE(db.For(anna).Link(&Teacher::Issues, issue).Err());
  EXPECT_NE(issue.ID, 0u);
  EXPECT_EQ(issue.TeacherID, anna.ID);
  EXPECT_EQ(Query(fmt::format("SELECT id FROM issues WHERE teacher_id = {} ORDER BY id", anna.ID)),
            (Lines{std::to_string(earlier.ID), std::to_string(issue.ID)}));
  // The owner's own row must stay as it was: neither the name changed in memory nor a new
  // updated_at may be written.
  EXPECT_EQ(Scalar(fmt::format(
                "SELECT CONCAT_WS('|', name, updated_at) FROM teachers WHERE id = {}", anna.ID)),
            "Anna|2001-01-01 00:00:00");
  ASSERT_EQ(anna.Issues->size(), 2u);
}

TEST_F(WriteTest, LinkAndUnlinkFailWithoutAnOwnerOrARelation) {
  Teacher anna = StoredTeacher("Anna");
  Teacher unsaved;
  Class c = StoredClass("class");
  Subject subject;
  subject.Name = "subject";
  subject = Stored(subject);
  Issue issue;
  orm::Department department;
  // A column, a name given as a text, a record of another type than the relation
  // holds and a link without the owning record do not compile.
  static_assert(!CanLink<Teacher, Class, decltype(&Teacher::Hours)>);
  static_assert(!CanLink<Teacher, Class, const char*>);
  static_assert(!CanLink<Teacher, Subject, decltype(&Teacher::Classes)>);
  static_assert(!CanLink<Teacher, Class, decltype(&Class::Teachers)>);
  static_assert(!CanLinkWithoutOwner<Class, decltype(&Teacher::Classes)>);
  static_assert(CanLink<Teacher, Class, decltype(&Teacher::Classes)>);
  struct Case {
    const char* name;
    std::function<store::DB()> run;
    std::string error;
  };
  // Departments is a member the compiler accepts, but no relation is known for it, so the error
  // comes at run time. Issues can be linked but not unlinked: that link is the teacher_id in the
  // issue itself, not a row in a join table.
  const Case cases[] = {
      {"owner not stored", [&] { return db.For(unsaved).Link(&Teacher::Classes, c); },
       "primary key can't be nil"},
      {"owner not stored, unlink", [&] { return db.For(unsaved).Unlink(&Teacher::Classes, c); },
       "primary key can't be nil"},
      {"member without relation",
       [&] { return db.For(anna).Link(&Teacher::Departments, department); },
       "invalid association Departments for Teacher"},
      {"unlink of has-many", [&] { return db.For(anna).Unlink(&Teacher::Issues, issue); },
       "invalid association Issues for Teacher"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.run()), c.error) << c.name;
  EXPECT_EQ(Count("teacher_classes"), "0");
  // The issue was never stored, so a row here would mean that the refused Unlink had saved it on
  // the way.
  EXPECT_EQ(Count("issues"), "0");
}

}  // namespace
}  // namespace zeltra::storetest

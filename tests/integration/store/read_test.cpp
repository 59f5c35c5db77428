// Reads against MariaDB: id arguments, where arguments, find, first, the deleted
// rows, the id rule, loading relations and related.
#include <algorithm>
#include <map>

#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

using orm::Class;
using orm::Issue;
using orm::Subject;
using orm::Teacher;

// A record, or the one a shared element of a many-to-many list reads as.
template <typename T>
const T& recordOf(const T& record) {
  return record;
}
// A list element that is a One<T> fits both overloads. This one is the more specialised template,
// so it wins and the id is read from the shared record, not from the handle around it.
template <typename T>
const T& recordOf(const store::One<T>& record) {
  return *record;
}

// Keeps the order of the records, so it suits results of at most one row. A test that expects
// several rows compares through sortedIds instead.
template <typename T>
std::vector<std::uint64_t> idsOf(const std::vector<T>& records) {
  std::vector<std::uint64_t> ids;
  for (const auto& record : records) ids.push_back(recordOf(record).ID);
  return ids;
}

// Sorts a copy of the ids, so a comparison holds in whatever order the server returned the rows
// and the caller's list stays as it was read.
template <typename T>
std::vector<std::uint64_t> sortedIds(const std::vector<T>& records) {
  auto ids = idsOf(records);
  std::sort(ids.begin(), ids.end());
  return ids;
}

using Ids = std::vector<std::uint64_t>;

// Eight classes, "class 1" to "class 8" with ids 1 to 8.
class ReadTest : public StoreTest {
 protected:
  ReadTest() : StoreTest("zeltra_store_read_test") {}

  void SetUp() override {
    StoreTest::SetUp();
    // The ids are left at zero and come from the table's own numbering. The tests name these rows
    // by literal ids such as 3 or 7, so nothing may be inserted into classes before this loop.
    for (int i = 1; i <= 8; ++i) {
      Class c;
      c.Name = fmt::format("class {}", i);
      Stored(c);
    }
  }

  Teacher StoredTeacher(std::string name) {
    Teacher teacher;
    teacher.Name = std::move(name);
    return Stored(teacher);
  }
  // The description depends on the teacher alone, so two issues of one teacher carry the same
  // text. A test may therefore check the description of either one without knowing which came
  // first.
  Issue StoredIssue(std::uint64_t teacherID, std::uint64_t type) {
    Issue issue;
    issue.TeacherID = teacherID;
    issue.Type = type;
    issue.Description = fmt::format("issue of {}", teacherID);
    return Stored(issue);
  }
  // The statement names no columns, so the values go in by position: the teacher's id first, then
  // the class's. Swapping them would still insert a row, but link the wrong pair.
  void Link(std::uint64_t teacherID, std::uint64_t classID) {
    Run(fmt::format("INSERT INTO teacher_classes VALUES ({}, {})", teacherID, classID));
  }
};

// ---- id arguments -----------------------------------------------------------------

TEST_F(ReadTest, DecimalIdArgumentsSelectTheirRow) {
  struct Case {
    const char* name;
    store::IdArg id;
  };
  const Case cases[] = {
      {"text", "7"},
      {"number", 7},
      {"unsigned number", 7u},
      {"spaces", " 7 "},
      {"tab, newline", "\t7\n"},
      {"leading zeros", "007"},
      {"std::string", std::string("7")},
  };
  // Each form goes through the three ways of reading by id: First, Find into a record and Find
  // into a list. The targets are new in every round, because a record that already holds an id
  // narrows the read to that id.
  for (const auto& c : cases) {
    Class first;
    EXPECT_FALSE(db.First(first, c.id).Err()) << c.name;
    EXPECT_EQ(first.ID, 7u) << c.name;
    EXPECT_EQ(first.Name, "class 7") << c.name;

    Class one;
    EXPECT_FALSE(db.Find(one, c.id).Err()) << c.name;
    EXPECT_EQ(one.ID, 7u) << c.name;

    std::vector<Class> list;
    EXPECT_FALSE(db.Find(list, c.id).Err()) << c.name;
    EXPECT_EQ(idsOf(list), Ids{7}) << c.name;
  }
}

TEST_F(ReadTest, AnyOtherIdArgumentSelectsNothingAndSendsNoStatement) {
  // These are std::string values so that the last entry can hold a NUL: its length of 2 keeps the
  // byte after the 7. Taken as a plain literal it would end at the NUL, become "7" and select
  // class 7.
  const std::string texts[] = {
      "7;",
      "7 OR 1=1",
      "abc",
      "",
      "   ",
      "-1",
      "+7",
      "0x7",
      "7'",
      "1e3",
      "7.0",
      "7 7",
      "0",
      " 0 ",
      "7; DROP TABLE classes",
      "123456789012345678901234567890",
      "18446744073709551616",  // one past the largest 64-bit id
      "\xd9\xa7",              // ARABIC-INDIC DIGIT SEVEN
      std::string("7\0", 2),
  };
  std::vector<store::IdArg> arguments(std::begin(texts), std::end(texts));
  // The numbers follow the texts: zero, which no stored row has as its id, and two negative values
  // of different widths, which would turn into very large ids if they were merely cast to
  // unsigned.
  arguments.emplace_back(0);
  arguments.emplace_back(-1);
  arguments.emplace_back(std::int64_t{-7});

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& id = arguments[i];
    // The first 19 arguments share their index with texts and are named by their text. The three
    // numbers have no entry there, so a failure on the argument 0 is reported as "number 19".
    std::string name = i < std::size(texts) ? "\"" + texts[i] + "\"" : fmt::format("number {}", i);
    auto before = Sent();

    Class first;
    first.Name = "untouched";
    EXPECT_TRUE(NotFound(db.First(first, id))) << name;
    EXPECT_EQ(first.ID, 0u) << name;
    EXPECT_EQ(first.Name, "untouched") << name;

    Class one;
    EXPECT_TRUE(NotFound(db.Find(one, id))) << name;

    // Two blank records go in, so an empty list afterwards shows that the refused id still cleared
    // it. A list reports no error where a single record reports not found.
    std::vector<Class> list(2);
    EXPECT_FALSE(db.Find(list, id).Err()) << name;
    EXPECT_TRUE(list.empty()) << name;

    // One comparison covers all three reads above: the count was taken before the first of them,
    // so a statement sent by any one would show here.
    EXPECT_EQ(Sent(), before) << name << " reached the server";
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM classes WHERE deleted_at IS NULL"), "8");
}

// ---- where arguments --------------------------------------------------------------

TEST_F(ReadTest, WhereArgumentsTravelAsValues) {
  // Several of these would match a row if they were handled as anything but a whole value. "%" and
  // "class _" match names under LIKE but not under =, and the last entry would equal "class 1" if
  // it were cut at its NUL.
  const std::string hostile[] = {
      "x' OR '1'='1",
      "class 1' -- ",
      "'; DELETE FROM classes; --",
      "class 1\\",
      "class 1\" OR \"\"=\"",
      "%",
      "class _",
      std::string("class 1\0 OR 1=1", 16),
  };
  // A ninth row whose name is itself one of the texts. Finding it proves that the value arrives
  // unchanged, which the empty results of the other texts could not show. The result of Stored is
  // kept because its id is compared below.
  Class trap;
  trap.Name = "'; DELETE FROM classes; --";
  trap = Stored(trap);

  for (const auto& text : hostile) {
    auto before = Sent();
    std::vector<Class> found;
    EXPECT_FALSE(db.Where("name = ?", text).Find(found).Err()) << text;
    EXPECT_EQ(Sent() - before, 1u) << text;
    if (text == trap.Name) {
      EXPECT_EQ(idsOf(found), Ids{trap.ID}) << text;
    } else {
      EXPECT_TRUE(found.empty()) << text;
    }
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM classes WHERE deleted_at IS NULL"), "9");
  // This reads the names without a condition on deleted_at, so together with the count above it
  // shows that the nine rows are still there and that none was renamed.
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(name ORDER BY id SEPARATOR '|') FROM classes"),
            "class 1|class 2|class 3|class 4|class 5|class 6|class 7|class 8|" + trap.Name);
}

TEST_F(ReadTest, WhereConditionsJoinInTheOrderGiven) {
  struct Case {
    const char* name;
    store::DB handle;
    Ids ids;
  };
  // In the third case the conditions read (id = 1 OR id = 2) AND name = 'class 2', which gives
  // class 2. Without the parentheses AND would bind tighter than OR, and class 1 would be found
  // too.
  const Case cases[] = {
      {"two placeholders", db.Where("name = ? OR id > ?", "class 2", 6), {2, 7, 8}},
      {"two conditions", db.Where("id > ?", 2).Where("id < ?", 5), {3, 4}},
      // Each condition sits in its own parentheses: the OR cannot reach past it.
      {"parenthesised", db.Where("id = ? OR id = ?", 1, 2).Where("name = ?", "class 2"), {2}},
      {"no argument", db.Where("id IN (4, 5)"), {4, 5}},
  };
  for (const auto& c : cases) {
    std::vector<Class> found;
    EXPECT_FALSE(c.handle.Find(found).Err()) << c.name;
    EXPECT_EQ(sortedIds(found), c.ids) << c.name;
  }
  // A building step leaves the handle it was applied to as it was.
  std::vector<Class> all;
  EXPECT_FALSE(db.Find(all).Err());
  EXPECT_EQ(all.size(), 8u);

  // A count of arguments that does not match the placeholders does not compile:
  // Where("name = ? AND id = ?", "class 1") stops the build. Quoted marks count not.
  static_assert(store::detail::countPlaceholders("name = ? AND id = ?") == 2);
  // The marks inside single quotes, backticks and double quotes are skipped, which leaves only the
  // one after the last id.
  static_assert(store::detail::countPlaceholders("name = '?' AND `a?` = \"?\" AND id = ?") == 1);
}

// ---- find and first ---------------------------------------------------------------

TEST_F(ReadTest, FindFillsAListOrLeavesTheLastRowInOneRecord) {
  std::vector<Class> list(3);  // what the list held goes
  EXPECT_FALSE(db.Where("id > ?", 5).Find(list).Err());
  EXPECT_EQ(sortedIds(list), (Ids{6, 7, 8}));

  Class one;
  EXPECT_FALSE(db.Where("id > ?", 5).Find(one).Err());
  // Three rows match, and the record ends up with the last one read. It is compared with the end
  // of the list rather than with 8, because the test asks for no particular order.
  EXPECT_EQ(one.ID, list.back().ID);
  EXPECT_EQ(one.Name, list.back().Name);

  std::vector<Class> none(2);
  EXPECT_FALSE(db.Where("id > ?", 100).Find(none).Err());
  EXPECT_TRUE(none.empty());
  Class missing;
  auto result = db.Where("id > ?", 100).Find(missing);
  EXPECT_TRUE(NotFound(result));
  EXPECT_EQ(Error(result), "record not found");
}

TEST_F(ReadTest, FirstTakesTheLowestIdAndLeavesTheTargetAloneWhenNothingMatches) {
  // The ids are given, and not in rising order: 20 is neither the first nor the last row inserted.
  // First can only arrive at it by ordering on the id.
  for (std::uint64_t id : {50, 20, 40}) {
    Class c;
    c.ID = id;
    c.Name = "same";
    Stored(c);
  }
  Class first;
  EXPECT_FALSE(db.Where("name = ?", "same").First(first).Err());
  EXPECT_EQ(first.ID, 20u);

  Class lowest;
  EXPECT_FALSE(db.First(lowest).Err());
  EXPECT_EQ(lowest.ID, 1u);

  Class target;
  target.Name = "kept";
  EXPECT_TRUE(NotFound(db.First(target, 99)));
  EXPECT_EQ(target.ID, 0u);
  EXPECT_EQ(target.Name, "kept");
}

TEST_F(ReadTest, DeletedRowsAreNeverRead) {
  Teacher anna = StoredTeacher("Anna");
  Teacher gone = StoredTeacher("Gone");
  Link(anna.ID, 3);
  Link(anna.ID, 4);
  // Class 4 stays while its coordinator is deleted below. Class 3 is the opposite case, a deleted
  // row that a remaining teacher is still linked to. The relation checks at the end need both.
  Run(fmt::format("UPDATE classes SET coordinator_id = {} WHERE id = 4", gone.ID));
  Class three;
  ASSERT_FALSE(db.First(three, 3).Err());
  ASSERT_FALSE(db.Delete(three).Err());
  ASSERT_FALSE(db.Delete(gone).Err());

  std::vector<Class> all;
  EXPECT_FALSE(db.Find(all).Err());
  EXPECT_EQ(sortedIds(all), (Ids{1, 2, 4, 5, 6, 7, 8}));
  Class again;
  EXPECT_TRUE(NotFound(db.First(again, 3)));
  std::vector<Class> byCondition;
  EXPECT_FALSE(db.Where("id = ?", 3).Find(byCondition).Err());
  EXPECT_TRUE(byCondition.empty());
  std::vector<Teacher> teachers;
  EXPECT_FALSE(db.Find(teachers).Err());
  EXPECT_EQ(idsOf(teachers), Ids{anna.ID});

  Teacher loaded;
  EXPECT_FALSE(db.Preload(&Teacher::Classes).First(loaded, anna.ID).Err());
  ASSERT_TRUE(loaded.Classes.has_value());
  // The link to class 3 is still in the join table, so the deleted class has to be left out when
  // the relation is loaded. Related must do the same below.
  EXPECT_EQ(idsOf(*loaded.Classes), Ids{4});
  std::vector<Class> related;
  EXPECT_FALSE(db.For(anna).Related(related, &Teacher::Classes).Err());
  EXPECT_EQ(idsOf(related), Ids{4});
  Class four;
  EXPECT_FALSE(db.Preload(&Class::Coordinator).First(four, 4).Err());
  // Deleting the teacher does not touch the class's column, so the id still names the deleted row
  // while the loaded coordinator is the zero record.
  EXPECT_EQ(four.CoordinatorID, gone.ID);
  EXPECT_EQ(four.Coordinator->ID, 0u);
}

TEST_F(ReadTest, ARecordThatHoldsAnIdReadsOnlyItsOwnRow) {
  struct Case {
    const char* name;
    std::function<store::DB(Class&)> read;
    bool found;
  };
  // The id held by the record joins the other conditions instead of giving way to them. With 5 in
  // the record and 6 as the argument both must hold, so no row fits. With "id < 6" row 5 satisfies
  // both and is read.
  const Case cases[] = {
      {"first", [&](Class& c) { return db.First(c); }, true},
      {"find", [&](Class& c) { return db.Find(c); }, true},
      {"first with another id", [&](Class& c) { return db.First(c, 6); }, false},
      {"find with another id", [&](Class& c) { return db.Find(c, "6"); }, false},
      {"where matching another row",
       [&](Class& c) { return db.Where("name = ?", "class 6").First(c); }, false},
      {"where matching its row", [&](Class& c) { return db.Where("id < ?", 6).Find(c); }, true},
  };
  for (const auto& c : cases) {
    Class target;
    target.ID = 5;
    auto result = c.read(target);
    // An error other than not found would pass as found here, but the name check below would then
    // fail, since the target would not have been filled with "class 5".
    EXPECT_EQ(!NotFound(result), c.found) << c.name << ": " << Error(result);
    EXPECT_EQ(target.ID, 5u) << c.name;
    EXPECT_EQ(target.Name, c.found ? "class 5" : "") << c.name;
  }
}

// ---- load with ----------------------------------------------------------------------

TEST_F(ReadTest, LoadingHasManyGivesOwnersWithoutRowsAnEmptyList) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  Issue first = StoredIssue(anna.ID, 1);
  Issue second = StoredIssue(anna.ID, 2);
  // Bert's only issue is deleted straight away, so he is an owner whose list must be present and
  // empty, although a row with his id is still in the table.
  Issue deleted = StoredIssue(bert.ID, 3);
  ASSERT_FALSE(db.Delete(deleted).Err());

  std::vector<Teacher> teachers;
  EXPECT_FALSE(db.Preload(&Teacher::Issues).Preload(&Teacher::Activities).Find(teachers).Err());
  ASSERT_EQ(teachers.size(), 2u);
  for (const auto& teacher : teachers) {
    ASSERT_TRUE(teacher.Issues.has_value()) << teacher.Name;
    ASSERT_TRUE(teacher.Activities.has_value()) << teacher.Name;
    EXPECT_TRUE(teacher.Activities->empty()) << teacher.Name;
    EXPECT_FALSE(teacher.Classes.has_value()) << teacher.Name;  // not asked for
  }
  EXPECT_EQ(sortedIds(*teachers[0].Issues), (Ids{first.ID, second.ID}));
  EXPECT_EQ(teachers[0].Issues->front().Description, first.Description);
  EXPECT_TRUE(teachers[1].Issues->empty());
}

TEST_F(ReadTest, LoadingBelongsToKeepsTheZeroRecordWithoutARow) {
  Teacher anna = StoredTeacher("Anna");
  Run(fmt::format("UPDATE classes SET coordinator_id = {0}, minuter_id = {0} WHERE id = 2",
                  anna.ID));
  // No teacher has the id 999, so class 3 names a coordinator that cannot be loaded, while class 1
  // names none. Both must end with the zero record, and class 3 must keep the 999 in its column.
  Run("UPDATE classes SET coordinator_id = 999 WHERE id = 3");

  std::vector<Class> classes;
  EXPECT_FALSE(db.Preload(&Class::Coordinator)
                   .Preload(&Class::Minuter)
                   .Where("id <= ?", 3)
                   .Find(classes)
                   .Err());
  ASSERT_EQ(sortedIds(classes), (Ids{1, 2, 3}));
  // After sorting, the index is the id minus one: classes[1] is class 2, the one with both
  // relations set. The checks below depend on this.
  std::sort(classes.begin(), classes.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
  EXPECT_EQ(classes[0].Coordinator->ID, 0u);
  EXPECT_EQ(classes[1].Coordinator->ID, anna.ID);
  EXPECT_EQ(classes[1].Coordinator->Name, "Anna");
  EXPECT_EQ(classes[1].Minuter->ID, anna.ID);
  EXPECT_EQ(classes[2].Coordinator->ID, 0u);
  EXPECT_EQ(classes[2].CoordinatorID, 999u);
  EXPECT_EQ(classes[2].Minuter->ID, 0u);
}

// A belongs-to record is read once and held once, however many owners name it; a
// change through one owner goes to a copy of that owner's own.
TEST_F(ReadTest, OwnersOfOneReadShareTheRecordTheyBelongTo) {
  Teacher anna = StoredTeacher("Anna");
  Run(fmt::format("UPDATE classes SET coordinator_id = {0} WHERE id IN (1, 2)", anna.ID));

  std::vector<Class> classes;
  ASSERT_FALSE(db.Preload(&Class::Coordinator).Where("id <= ?", 2).Find(classes).Err());
  ASSERT_EQ(classes.size(), 2u);
  // This compares the addresses of the records behind the two handles. Equal values would also
  // pass if each class held its own copy.
  EXPECT_EQ(&*classes[0].Coordinator, &*classes[1].Coordinator);
  EXPECT_EQ(classes[1].Coordinator->Name, "Anna");

  classes[0].Coordinator.Mutable().Name = "Changed";
  EXPECT_EQ(classes[0].Coordinator->Name, "Changed");
  EXPECT_EQ(classes[1].Coordinator->Name, "Anna");
  // Copying a class copies the handle, so both refer to the same teacher until Mutable is called
  // on the copy. The surname set there must not appear in the class it was copied from.
  Class copy = classes[1];
  copy.Coordinator.Mutable().Surname = "Copied";
  EXPECT_EQ(classes[1].Coordinator->Surname, anna.Surname);
}

TEST_F(ReadTest, OwnersOfOneReadShareTheRecordsLinkedToThem) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  for (std::uint64_t classID : {1, 2, 3}) Link(anna.ID, classID);
  Link(bert.ID, 2);

  std::vector<Class> classes;
  ASSERT_FALSE(db.Preload(&Class::Teachers).Where("id <= ?", 3).Find(classes).Err());
  ASSERT_EQ(classes.size(), 3u);
  // Returns a reference to the element in the class's own list, because Mutable has to act on that
  // handle and not on a copy of it. The search result is dereferenced unchecked, so Anna must be
  // linked to the class passed in.
  auto annaIn = [&](Class& c) -> store::One<Teacher>& {
    auto& teachers = *c.Teachers;
    return *std::find_if(teachers.begin(), teachers.end(),
                         [&](const auto& t) { return t->ID == anna.ID; });
  };
  EXPECT_EQ(&*annaIn(classes[0]), &*annaIn(classes[1]));
  EXPECT_EQ(&*annaIn(classes[1]), &*annaIn(classes[2]));
  EXPECT_EQ(sortedIds(*classes[1].Teachers), (Ids{anna.ID, bert.ID}));

  // A change goes to the one class's copy.
  annaIn(classes[0]).Mutable().Name = "Changed";
  EXPECT_EQ(annaIn(classes[0])->Name, "Changed");
  EXPECT_EQ(annaIn(classes[1])->Name, "Anna");
  EXPECT_EQ(annaIn(classes[2])->Name, "Anna");
}

// Records read together are made side by side in blocks: each keeps its own values
// across the blocks, and a handle kept after its owners are gone still reads its
// record and changes a copy of its own.
TEST_F(ReadTest, RecordsReadTogetherOutliveTheirOwners) {
  std::map<std::uint64_t, std::string> names;
  for (int i = 0; i < 40; ++i) {
    Teacher t = StoredTeacher(fmt::format("Teacher {}", i));
    Link(t.ID, 1);
    Link(t.ID, 2);
    names[t.ID] = t.Name;
  }
  std::vector<Class> classes;
  ASSERT_FALSE(db.Preload(&Class::Teachers).Where("id <= ?", 2).Find(classes).Err());
  ASSERT_EQ(classes.size(), 2u);
  for (const Class& c : classes) {
    // Comparing whole maps needs no order among the teachers. It shows that all 40 are present and
    // that each name is still paired with its own id.
    std::map<std::uint64_t, std::string> read;
    for (const auto& t : *c.Teachers) read[t->ID] = t->Name;
    EXPECT_EQ(read, names) << c.Name;
  }

  store::One<Teacher> kept = classes[0].Teachers->back();
  // The name is copied into a string before the classes are cleared, so the check afterwards
  // compares the kept record with a value that does not depend on it.
  const std::string name = kept->Name;
  classes.clear();
  EXPECT_EQ(kept->Name, name);
  kept.Mutable().Name = "Changed";
  EXPECT_EQ(kept->Name, "Changed");
}

TEST_F(ReadTest, LoadingManyToManyKeepsAnAbsentListWithoutRows) {
  Teacher anna = StoredTeacher("Anna");
  std::vector<Class> classes;
  EXPECT_FALSE(db.Preload(&Class::Teachers).Find(classes).Err());
  for (const auto& c : classes) EXPECT_FALSE(c.Teachers.has_value()) << c.Name;

  Link(anna.ID, 2);
  // Reads into the list that the first Find filled. Only class 2 has a link now, so it alone gets
  // a list and the other seven stay without one, not with an empty one.
  EXPECT_FALSE(db.Preload(&Class::Teachers).Find(classes).Err());
  for (const auto& c : classes) {
    EXPECT_EQ(c.Teachers.has_value(), c.ID == 2) << c.Name;
  }
  auto two = std::find_if(classes.begin(), classes.end(), [](auto& c) { return c.ID == 2; });
  ASSERT_NE(two, classes.end());
  EXPECT_EQ(idsOf(*two->Teachers), Ids{anna.ID});
  EXPECT_EQ(two->Teachers->front()->Name, "Anna");
}

TEST_F(ReadTest, LoadingReplacesWhatTheRecordHeld) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  Link(anna.ID, 1);
  Link(anna.ID, 2);

  // No class has the id 77, so if it turns up after a load it can only be left over from the
  // record's earlier contents.
  auto stale = [] {
    Class c;
    c.ID = 77;
    c.Name = "stale";
    return c;
  };
  Teacher loaded;
  loaded.ID = anna.ID;
  loaded.Classes = std::vector<store::One<Class>>{stale()};
  loaded.Issues = std::vector<Issue>(2);
  EXPECT_FALSE(db.Preload(&Teacher::Classes).Preload(&Teacher::Issues).First(loaded).Err());
  ASSERT_TRUE(loaded.Classes.has_value());
  EXPECT_EQ(sortedIds(*loaded.Classes), (Ids{1, 2}));
  ASSERT_TRUE(loaded.Issues.has_value());
  EXPECT_TRUE(loaded.Issues->empty());

  // Without rows, a list that held records is loaded and empty; an absent one stays absent.
  Teacher without;
  without.ID = bert.ID;
  without.Classes = std::vector<store::One<Class>>{stale()};
  EXPECT_FALSE(db.Preload(&Teacher::Classes).Preload(&Teacher::Subjects).First(without).Err());
  ASSERT_TRUE(without.Classes.has_value());
  EXPECT_TRUE(without.Classes->empty());
  EXPECT_FALSE(without.Subjects.has_value());

  Class withStaleCoordinator;
  withStaleCoordinator.ID = 3;
  // Class 3 has no coordinator in the table, so the teacher put here by hand must be replaced by
  // the zero record. Leaving it would show a coordinator that the row does not name.
  withStaleCoordinator.Coordinator = anna;
  EXPECT_FALSE(db.Preload(&Class::Coordinator).First(withStaleCoordinator).Err());
  EXPECT_EQ(withStaleCoordinator.Coordinator->ID, 0u);
  EXPECT_EQ(withStaleCoordinator.Coordinator->Name, "");
}

TEST_F(ReadTest, LoadingARelationTheRecordDoesNotHaveFails) {
  // A name given as a text, or a member that holds no record, does not compile.
  static_assert(!CanPreload<const char*>);
  static_assert(!CanPreload<decltype(&Teacher::Hours)>);
  static_assert(CanPreload<decltype(&Teacher::Classes)>);

  StoredTeacher("Anna");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. They take the handle
    // as a parameter, so the same case can be applied to db and to a handle that already loads
    // another relation.
    store::DB (*preload)(const store::DB&);
  };
  const Case cases[] = {
      {"Departments", [](const store::DB& h) { return h.Preload(&Teacher::Departments); }},
      // A relation of another record type.
      {"Teachers", [](const store::DB& h) { return h.Preload(&Class::Teachers); }},
  };
  for (const auto& c : cases) {
    std::vector<Teacher> teachers;
    // Preload itself only returns a handle, and the error is read from the result of the Find or
    // First that follows. The second check shows that a valid relation asked for earlier does not
    // hide it.
    EXPECT_EQ(Error(c.preload(db).Find(teachers)),
              fmt::format("can't preload field {} for Teacher", c.name));
    Teacher one;
    EXPECT_EQ(Error(c.preload(db.Preload(&Teacher::Classes)).First(one)),
              fmt::format("can't preload field {} for Teacher", c.name));
  }
}

TEST_F(ReadTest, LoadingSendsOneStatementPerRelationWhateverTheNumberOfOwners) {
  // seq_1_to_500 is a virtual table of MariaDB's Sequence engine that yields the numbers 1 to 500,
  // so one statement creates all the owners. The checks below count on their ids being 1 to 500 as
  // well.
  Run("INSERT INTO teachers (name, surname) SELECT CONCAT('t', seq), 'x' FROM seq_1_to_500");
  Run("INSERT INTO subjects (name) VALUES ('s1'), ('s2'), ('s3')");
  Run("INSERT INTO teacher_classes SELECT t.id, c.id FROM teachers t JOIN classes c "
      "ON c.id <= 3");
  Run("INSERT INTO teacher_subjects (teacher_id, subject_id) SELECT t.id, s.id FROM teachers t "
      "JOIN subjects s");
  Run("INSERT INTO issues (teacher_id, type) SELECT id, 1 FROM teachers WHERE id % 2 = 0");

  for (std::uint64_t owners : {1, 10, 500}) {
    std::vector<Teacher> teachers;
    auto before = Sent();
    EXPECT_FALSE(db.Preload(&Teacher::Classes)
                     .Preload(&Teacher::Subjects)
                     .Preload(&Teacher::Issues)
                     .Preload(&Teacher::Activities)
                     .Where("id <= ?", owners)
                     .Find(teachers)
                     .Err());
    // One statement reads the teachers and one more reads each of the four relations, which makes
    // five. With 500 owners there are 1500 links to classes, and the number stays the same.
    EXPECT_EQ(Sent() - before, 5u) << owners << " owners";
    ASSERT_EQ(teachers.size(), owners);
    for (const auto& teacher : teachers) {
      ASSERT_TRUE(teacher.Classes && teacher.Subjects && teacher.Issues && teacher.Activities);
      EXPECT_EQ(sortedIds(*teacher.Classes), (Ids{1, 2, 3})) << teacher.ID;
      EXPECT_EQ(teacher.Subjects->size(), 3u) << teacher.ID;
      // Only teachers with an even id were given an issue, so one read mixes owners with and
      // without rows. A row handed to the wrong owner would change one of these sizes.
      EXPECT_EQ(teacher.Issues->size(), teacher.ID % 2 == 0 ? 1u : 0u) << teacher.ID;
      EXPECT_TRUE(teacher.Activities->empty()) << teacher.ID;
    }
  }
}

// ---- related --------------------------------------------------------------------------

TEST_F(ReadTest, RelatedReadsTheOwnersRowsOfARelation) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  for (std::uint64_t id : {1, 2, 3}) Link(anna.ID, id);
  Link(bert.ID, 2);
  Issue issue = StoredIssue(anna.ID, 7);
  Run(fmt::format("UPDATE classes SET coordinator_id = {} WHERE id = 1", bert.ID));

  struct Case {
    const char* name;
    store::DB handle;
    Ids classes;
  };
  // Each handle's conditions are applied on top of the link to Anna, who has classes 1, 2 and 3.
  // So "class_id > 1" leaves 2 and 3, and the two id conditions leave 2, though the table holds
  // eight classes.
  const Case cases[] = {
      {"all", db, {1, 2, 3}},
      {"qualified column", db.Where("`classes`.`name` = ?", "class 2"), {2}},
      {"unambiguous column", db.Where("name <> ?", "class 2"), {1, 3}},
      {"join table column", db.Where("class_id > ?", 1), {2, 3}},
      {"two conditions", db.Where("id > ?", 1).Where("id < ?", 3), {2}},
  };
  for (const auto& c : cases) {
    std::vector<Class> classes;
    auto result = c.handle.For(anna).Related(classes, &Teacher::Classes);
    EXPECT_FALSE(result.Err()) << c.name << ": " << Error(result);
    EXPECT_EQ(sortedIds(classes), c.classes) << c.name;
  }

  std::vector<Issue> issues;
  EXPECT_FALSE(db.For(anna).Related(issues, &Teacher::Issues).Err());
  EXPECT_EQ(idsOf(issues), Ids{issue.ID});

  Class first;
  ASSERT_FALSE(db.First(first, 1).Err());
  std::vector<Teacher> coordinators;
  // A relation to a single record is read into a list as well, here with one element, because
  // Related takes the coordinator as a row of the class.
  EXPECT_FALSE(db.For(first).Related(coordinators, &Class::Coordinator).Err());
  EXPECT_EQ(idsOf(coordinators), Ids{bert.ID});

  std::vector<Class> withTeachers;
  EXPECT_FALSE(
      db.Preload(&Class::Teachers).For(anna).Related(withTeachers, &Teacher::Classes).Err());
  for (const auto& c : withTeachers) {
    ASSERT_TRUE(c.Teachers.has_value());
    // The preload applies to the classes that were read and is not narrowed to the owner: class 2
    // lists Bert too, although the classes were reached through Anna.
    EXPECT_EQ(sortedIds(*c.Teachers), c.ID == 2 ? (Ids{anna.ID, bert.ID}) : Ids{anna.ID});
  }
}

TEST_F(ReadTest, RelatedWithoutANameFollowsTheOwnersIdColumn) {
  Teacher anna = StoredTeacher("Anna");
  Teacher bert = StoredTeacher("Bert");
  Issue seven = StoredIssue(anna.ID, 7);
  Issue three = StoredIssue(anna.ID, 3);
  StoredIssue(bert.ID, 7);
  StoredIssue(0, 7);  // an issue of nobody

  std::vector<Issue> issues;
  EXPECT_FALSE(db.For(anna).Related(issues).Err());
  EXPECT_EQ(sortedIds(issues), (Ids{seven.ID, three.ID}));
  // The type condition and the owner must both hold. Three issues have type 7, but one is Bert's
  // and one has teacher id 0, so only Anna's is left.
  EXPECT_FALSE(db.Where("type = ?", 7).For(anna).Related(issues).Err());
  EXPECT_EQ(idsOf(issues), Ids{seven.ID});

  // A teacher not stored yet has no rows of its own, not those of nobody.
  Teacher unsaved;
  // The teacher's id is still zero, which is also the teacher id of the issue stored above. The
  // unchanged count shows that both reads end before a statement is sent, and each still empties
  // its list.
  auto before = Sent();
  EXPECT_FALSE(db.For(unsaved).Related(issues).Err());
  EXPECT_TRUE(issues.empty());
  std::vector<Class> classes(1);
  EXPECT_FALSE(db.For(unsaved).Related(classes, &Teacher::Classes).Err());
  EXPECT_TRUE(classes.empty());
  EXPECT_EQ(Sent(), before);
}

TEST_F(ReadTest, RelatedFailsWhenNothingTiesOwnerAndTarget) {
  // A relation holding another record type, or a name given as a text, does not compile.
  static_assert(!CanRelate<Teacher, Class, decltype(&Teacher::Subjects)>);
  static_assert(!CanRelate<Teacher, Class, decltype(&Class::Teachers)>);
  static_assert(!CanRelate<Teacher, Class, const char*>);
  static_assert(CanRelate<Teacher, Class, decltype(&Teacher::Classes)>);

  Teacher anna = StoredTeacher("Anna");
  Class first;
  ASSERT_FALSE(db.First(first, 1).Err());
  std::vector<Class> classes;
  std::vector<Teacher> teachers;
  struct Case {
    const char* name;
    std::function<store::DB()> read;
    std::string error;
  };
  // The brackets in the message are empty because no relation was given. The lambdas capture by
  // reference and run only in the loop below, so the owners and lists must be declared before the
  // cases and outlive them.
  const Case cases[] = {
      {"no name, no column", [&] { return db.For(anna).Related(classes); },
       "invalid association []"},
      {"class to teachers without name", [&] { return db.For(first).Related(teachers); },
       "invalid association []"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.read()), c.error) << c.name;
}

}  // namespace
}  // namespace zeltra::storetest

// The schema that migration produces, read back from information_schema and
// compared with the tables as they are meant to be, written out here by hand.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

// The queries on information_schema filter by this name, since those views cover the server's
// other databases as well.
constexpr const char* kDatabase = "zeltra_schema_test";

// Columns shared by the tables of people. The order counts, as whole column lists are compared;
// withHeader adds the " YES" for nullable.
const char* kCredentialColumns[] = {"name varchar(255)",     "surname varchar(255)",
                                    "username varchar(255)", "password varchar(255)",
                                    "email varchar(255)",    "telephone_number varchar(255)"};

// Builds the list in table order: the four header columns, then the credential columns if asked
// for, then the table's own. Own columns are given without nullability, so "hours int(11)" becomes
// "hours int(11) YES". For teachers that makes 4 + 6 + 3 = 13 columns.
std::vector<std::string> withHeader(std::vector<std::string> own, bool credential = false) {
  std::vector<std::string> columns = {"id int(10) unsigned NO", "created_at timestamp YES",
                                      "updated_at timestamp YES", "deleted_at timestamp YES"};
  if (credential) {
    for (const char* column : kCredentialColumns) columns.push_back(std::string(column) + " YES");
  }
  for (auto& column : own) columns.push_back(column + " YES");
  return columns;
}

// Join tables are written out in full, since they have no header and their two columns are NOT
// NULL. The map is built once and stays alive, so the reference returned can be kept; its keys
// come out sorted, which the comparison of table names uses.
const std::map<std::string, std::vector<std::string>>& expectedTables() {
  static const std::map<std::string, std::vector<std::string>> tables = {
      {"schools", withHeader({"name varchar(255)", "address varchar(255)", "domain varchar(255)"})},
      {"subjects", withHeader({"name varchar(255)", "department_id int(10) unsigned",
                               "teacher_id int(10) unsigned"})},
      {"teachers",
       withHeader({"hours int(11)", "curr_hours int(11)", "the_boss_id int(10) unsigned"}, true)},
      {"classes", withHeader({"name varchar(255)", "coordinator_id int(10) unsigned",
                              "minuter_id int(10) unsigned"})},
      {"activities",
       withHeader({"name varchar(255)", "class_id int(10) unsigned", "teacher_id int(10) unsigned",
                   "subject_id int(10) unsigned", "hours int(11)"})},
      {"departments", withHeader({"name varchar(255)"})},
      {"the_bosses", withHeader({}, true)},
      {"administratives", withHeader({"role int(11)"}, true)},
      {"students", withHeader({}, true)},
      {"directors", withHeader({}, true)},
      {"issues", withHeader({"description varchar(255)", "type int(10) unsigned",
                             "reported tinyint(1)", "teacher_id int(10) unsigned"})},
      // The instant of the last logout, beside the record tables.
      {"session_revocations", withHeader({"revoked_at int(10) unsigned"})},
      {"teacher_subjects", {"subject_id int(10) unsigned NO", "teacher_id int(10) unsigned NO"}},
      {"teacher_classes", {"teacher_id int(10) unsigned NO", "class_id int(10) unsigned NO"}},
      {"department_teachers",
       {"department_id int(10) unsigned NO", "teacher_id int(10) unsigned NO"}},
  };
  return tables;
}

// Sorted by position, so a column in the wrong place fails as well. A table that does not exist
// gives an empty list, not an error.
std::vector<std::string> columnsOf(const std::string& table) {
  return testing::QueryColumn(
      kDatabase, fmt::format("SELECT CONCAT_WS(' ', column_name, column_type, is_nullable) FROM "
                             "information_schema.columns WHERE table_schema = '{}' AND "
                             "table_name = '{}' ORDER BY ordinal_position",
                             kDatabase, table));
}

// Returns the value of every row, so comparing with a list of one element also checks that just
// one row came back.
std::vector<std::string> scalar(const std::string& sql) {
  return testing::QueryColumn(kDatabase, sql);
}

// SetUp leaves the database without tables. Each test migrates for itself, because some need to
// prepare tables or call Reset before that.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { currDB = testing::FreshDatabase(kDatabase); }
};

TEST_F(SchemaTest, FreshMigrationCreatesEveryTableAsDescribed) {
  ASSERT_TRUE(AutoMigrate().has_value());

  std::vector<std::string> tables = scalar(fmt::format(
      "SELECT table_name FROM information_schema.tables WHERE table_schema = '{}'", kDatabase));
  // The query sets no order; sorting brings the names into the order of the map's keys.
  std::sort(tables.begin(), tables.end());
  std::vector<std::string> expectedNames;
  for (const auto& [name, columns] : expectedTables()) expectedNames.push_back(name);
  EXPECT_EQ(tables, expectedNames);

  for (const auto& [table, columns] : expectedTables()) {
    EXPECT_EQ(columnsOf(table), columns) << table;
    // A join table is told by the underscore in its name, with two record tables excepted by hand.
    // Another record table with an underscore has to be added here, or it would be checked for a
    // key made of its first two columns.
    bool joinTable = table.find('_') != std::string::npos && table != "the_bosses" &&
                     table != "session_revocations";
    // The key's columns joined in index order, such as "subject_id,teacher_id" for
    // teacher_subjects.
    std::vector<std::string> keys = scalar(fmt::format(
        "SELECT GROUP_CONCAT(column_name ORDER BY seq_in_index) FROM information_schema.statistics "
        "WHERE table_schema = '{}' AND table_name = '{}' AND index_name = 'PRIMARY'",
        kDatabase, table));
    // One line per indexed column, so an extra index, or a second column in the expected one,
    // makes the list longer and fails the comparison.
    std::vector<std::string> indexes = scalar(fmt::format(
        "SELECT CONCAT(index_name, ':', column_name) FROM information_schema.statistics WHERE "
        "table_schema = '{}' AND table_name = '{}' AND index_name <> 'PRIMARY'",
        kDatabase, table));
    if (joinTable) {
      // Cuts the expected text at its first blank: "subject_id int(10) unsigned NO" leaves
      // "subject_id".
      std::string first = columns[0].substr(0, columns[0].find(' '));
      std::string second = columns[1].substr(0, columns[1].find(' '));
      EXPECT_EQ(keys, std::vector<std::string>{first + "," + second}) << table;
      EXPECT_TRUE(indexes.empty()) << table;
    } else {
      EXPECT_EQ(keys, std::vector<std::string>{"id"}) << table;
      EXPECT_EQ(indexes, std::vector<std::string>{"idx_" + table + "_deleted_at:deleted_at"})
          << table;
    }
  }

  // Every column but id defaults to NULL; id counts up by itself.
  EXPECT_EQ(
      scalar(fmt::format("SELECT COUNT(*) FROM information_schema.columns WHERE "
                         "table_schema = '{}' AND column_name <> 'id' AND is_nullable = 'YES' "
                         "AND (column_default IS NOT NULL AND column_default <> 'NULL')",
                         kDatabase)),
      std::vector<std::string>{"0"});
  // DISTINCT folds all the id columns into one value, so a single table without auto_increment
  // would add a second line. Join tables have no id and do not take part.
  EXPECT_EQ(scalar(fmt::format("SELECT DISTINCT extra FROM information_schema.columns WHERE "
                               "table_schema = '{}' AND column_name = 'id'",
                               kDatabase)),
            std::vector<std::string>{"auto_increment"});
}

// The table made by hand differs on purpose in the type and nullability of name and in the type of
// hours, so a migration that altered existing columns would be noticed.
TEST_F(SchemaTest, MigratingAnExistingTableOnlyAddsWhatIsMissing) {
  ASSERT_FALSE(currDB
                   .Exec("CREATE TABLE teachers (id int unsigned AUTO_INCREMENT, name varchar(20) "
                         "NOT NULL DEFAULT 'x', hours bigint, PRIMARY KEY (id))")
                   .Err());
  ASSERT_TRUE(AutoMigrate().has_value());
  ASSERT_TRUE(AutoMigrate().has_value());  // a second run changes nothing

  std::vector<std::string> columns = columnsOf("teachers");
  // The columns already there keep their place, type and nullability. The missing ones follow in
  // the order of the description, from created_at to the_boss_id.
  std::vector<std::string> expected = {"id int(10) unsigned NO", "name varchar(20) NO",
                                       "hours bigint(20) YES"};
  for (const auto& column : expectedTables().at("teachers")) {
    std::string name = column.substr(0, column.find(' '));
    if (name != "id" && name != "name" && name != "hours") expected.push_back(column);
  }
  EXPECT_EQ(columns, expected);
  // The table made by hand had no such index. A count of 1 shows that the first run added it and
  // the second did not add it again.
  EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM information_schema.statistics WHERE "
                               "table_schema = '{}' AND index_name = 'idx_teachers_deleted_at'",
                               kDatabase)),
            std::vector<std::string>{"1"});
}

TEST_F(SchemaTest, ResetDropsRecordTablesAndEmptiesJoinTables) {
  ASSERT_TRUE(AutoMigrate().has_value());
  Teacher teacher;
  teacher.Name = "Anna";
  ASSERT_FALSE(currDB.Create(teacher).Err());
  // No class has been stored, yet the insert must succeed: the join table does not check its ids
  // against the record tables.
  ASSERT_FALSE(currDB.Exec("INSERT INTO teacher_classes VALUES (1, 2)").Err());
  // The extra column is a marker: it survives if the table is kept and is gone if the table is
  // dropped and made again.
  ASSERT_FALSE(currDB.Exec("ALTER TABLE teacher_classes ADD note int").Err());

  Reset();
  // Of the 15 tables, teacher_subjects, teacher_classes and department_teachers remain.
  EXPECT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM information_schema.tables WHERE "
                               "table_schema = '{}'",
                               kDatabase)),
            std::vector<std::string>{"3"});  // only the join tables are left
  ASSERT_TRUE(AutoMigrate().has_value());

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM teacher_classes"), std::vector<std::string>{"0"});
  // Two columns of its own and the marker make 3; a table created afresh would have 2.
  EXPECT_EQ(columnsOf("teacher_classes").size(), 3u);  // kept, not created afresh
  Teacher again;
  ASSERT_FALSE(currDB.Create(again).Err());
  // Anna was the first teacher in the old table, so a table merely emptied with DELETE would go on
  // with 2 here.
  EXPECT_EQ(again.ID, 1u);  // a fresh table counts from 1
}

// SetUp has made no tables, so Reset finds none of those it works on. The migration after it must
// still succeed and give the join table its usual two columns.
TEST_F(SchemaTest, ResetOnAnEmptyDatabaseRunsToItsEnd) {
  Reset();  // every step fails or finds nothing; none of it is fatal
  ASSERT_TRUE(AutoMigrate().has_value());
  EXPECT_EQ(columnsOf("teacher_classes"), expectedTables().at("teacher_classes"));
}

}  // namespace
}  // namespace zeltra::orm

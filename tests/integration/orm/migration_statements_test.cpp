// What migration sends for a database that lacks nothing, one thing or everything:
// the schema it leaves, against that of a fresh migration, and the statements the
// server counted on the migrating connection.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

constexpr const char* kDatabase = "zeltra_migration_statements_test";
// The counters are written here, apart from the schema being migrated.
constexpr const char* kCounters = "zeltra_migration_statements_counters";

// The statements that change the schema, as the server counts them.
struct Ddl {
  long createTables = 0;
  long alterTables = 0;
  long createIndexes = 0;
  bool operator==(const Ddl&) const = default;
};

void PrintTo(const Ddl& ddl, std::ostream* out) {
  *out << ddl.createTables << " CREATE TABLE, " << ddl.alterTables << " ALTER TABLE, "
       << ddl.createIndexes << " CREATE INDEX";
}

// What the server counted on one connection between two snapshots.
struct Counted {
  long statements = 0;  // every statement the client sent, the second snapshot left out
  long selects = 0;
  Ddl ddl;
};

// The counters of currDB's one connection, written down by that connection itself.
void snapshot(const char* moment) {
  auto done = currDB.Exec(
      "INSERT INTO zeltra_migration_statements_counters.snapshots SELECT ?, variable_name, "
      "variable_value FROM information_schema.session_status WHERE variable_name IN "
      "('QUESTIONS', 'COM_SELECT', 'COM_CREATE_TABLE', 'COM_ALTER_TABLE', 'COM_CREATE_INDEX')",
      moment);
  if (auto error = done.Err()) throw std::runtime_error(error->message);
}

long counted(const char* name) {
  auto values = testing::QueryColumn(
      kCounters, fmt::format("SELECT SUM(IF(moment = 'after', value, -value)) FROM snapshots "
                             "WHERE name = '{}'",
                             name));
  return std::stol(values.at(0));
}

// Migrates through a pool of one connection, so that the server's counters of that
// session see every statement of the migration.
Counted migrateCounted() {
  auto opened =
      store::DB::Open(testing::DataSource(kDatabase),
                      store::ConnectionOptions{.maxOpenConnections = 1, .maxIdleConnections = 1});
  if (!opened) throw std::runtime_error(opened.error().message);
  currDB = *opened;
  testing::Exec(kCounters, "TRUNCATE snapshots");
  snapshot("before");
  AutoMigrate().value();
  snapshot("after");
  return Counted{.statements = counted("QUESTIONS") - 1,
                 .selects = counted("COM_SELECT"),
                 .ddl = {.createTables = counted("COM_CREATE_TABLE"),
                         .alterTables = counted("COM_ALTER_TABLE"),
                         .createIndexes = counted("COM_CREATE_INDEX")}};
}

// Every table with its collation, every column with its type, default, character
// set and collation, every index with its columns: sorted, since a column added
// later stands after those made with its table.
std::vector<std::string> schemaOf() {
  auto lines = testing::QueryColumn(
      kDatabase,
      fmt::format(
          "SELECT CONCAT_WS(' ', 'table', table_name, table_collation) FROM "
          "information_schema.tables WHERE table_schema = '{0}' UNION ALL "
          "SELECT CONCAT_WS(' ', 'column', table_name, column_name, column_type, is_nullable, "
          "IFNULL(column_default, '-'), extra, IFNULL(character_set_name, '-'), "
          "IFNULL(collation_name, '-')) FROM information_schema.columns WHERE table_schema = "
          "'{0}' UNION ALL "
          "SELECT CONCAT_WS(' ', 'index', table_name, index_name, non_unique, "
          "GROUP_CONCAT(column_name ORDER BY seq_in_index)) FROM information_schema.statistics "
          "WHERE table_schema = '{0}' GROUP BY table_name, index_name, non_unique",
          kDatabase));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A database migrated from nothing, read back.
std::vector<std::string> freshlyMigrated() {
  currDB = testing::FreshDatabase(kDatabase);
  AutoMigrate().value();
  return schemaOf();
}

class MigrationStatementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::Exec("", fmt::format("DROP DATABASE IF EXISTS `{}`", kCounters));
    testing::Exec("", fmt::format("CREATE DATABASE `{}`", kCounters));
    testing::Exec(kCounters,
                  "CREATE TABLE snapshots (moment varchar(10), name varchar(64), value bigint)");
  }
  void TearDown() override { currDB = store::DB(); }
};

TEST_F(MigrationStatementsTest, AddsJustWhatIsMissingAfterThreeReads) {
  struct Case {
    const char* name;
    Ddl expected;
    std::vector<const char*> damage;  // applied to the complete schema
  };
  const Case cases[] = {
      {"nothing missing", {0, 0, 0}, {}},
      {"a column", {0, 1, 0}, {"ALTER TABLE teachers DROP COLUMN curr_hours"}},
      {"columns of two tables",
       {0, 3, 0},
       {"ALTER TABLE classes DROP COLUMN minuter_id, DROP COLUMN coordinator_id",
        "ALTER TABLE issues DROP COLUMN reported"}},
      {"an index", {0, 0, 1}, {"DROP INDEX idx_classes_deleted_at ON classes"}},
      {"a record table", {1, 0, 1}, {"DROP TABLE subjects"}},
      // Teacher makes it; Class, which names it too, then finds it.
      {"a join table of two records", {1, 0, 0}, {"DROP TABLE teacher_classes"}},
      {"a record table and its join table",
       {2, 0, 1},
       {"DROP TABLE departments, department_teachers"}},
      {"a table in latin1", {0, 1, 0}, {"ALTER TABLE departments CONVERT TO CHARACTER SET latin1"}},
      {"a column in latin1",
       {0, 1, 0},
       {"ALTER TABLE classes MODIFY name varchar(255) CHARACTER SET latin1"}},
      // Subject converts it; Teacher, which names it too, then finds it converted.
      {"a join table in latin1",
       {0, 1, 0},
       {"ALTER TABLE teacher_subjects CONVERT TO CHARACTER SET latin1"}},
      {"a table in latin1 without a column",
       {0, 2, 0},
       {"ALTER TABLE schools CONVERT TO CHARACTER SET latin1", "ALTER TABLE schools DROP domain"}},
      {"every table: an empty database",
       {15, 0, 12},
       {"DROP TABLE schools, subjects, teachers, classes, activities, departments, the_bosses, "
        "administratives, students, directors, issues, session_revocations, teacher_subjects, "
        "teacher_classes, department_teachers"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> complete = freshlyMigrated();
    for (const char* statement : c.damage) testing::Exec(kDatabase, statement);

    Counted counted = migrateCounted();

    EXPECT_EQ(schemaOf(), complete);
    EXPECT_EQ(counted.ddl, c.expected);
    // The tables, the columns and the indexes, read once each; then only the changes.
    EXPECT_EQ(counted.selects, 3);
    EXPECT_EQ(counted.statements,
              3 + c.expected.createTables + c.expected.alterTables + c.expected.createIndexes);
  }
}

}  // namespace
}  // namespace zeltra::orm

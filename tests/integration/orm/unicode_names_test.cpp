// Names in other scripts than Latin through the store and the import, on a database
// whose default is the server's utf8mb4 and on one whose default is latin1, and a
// table left in latin1 by an earlier version, which migration converts.
#include "support/unicode_names.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.hpp"
#include "datasource/edt/edt.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "orm/rows.hpp"
#include "platform/store/detail/connection.hpp"
#include "platform/store/detail/dsn.hpp"
#include "support/test_database.hpp"

namespace zeltra::orm {
namespace {

std::string email(const std::string& username) {
  return username + "@" + std::string(config::Domain);
}

// Opens `database`, made afresh with `charset` as its default ("" for the server's).
store::DB freshDatabase(const std::string& database, const std::string& charset,
                        const std::string& options = "") {
  testing::Exec("", fmt::format("DROP DATABASE IF EXISTS `{}`", database));
  testing::Exec("", fmt::format("CREATE DATABASE `{}`{}", database,
                                charset.empty() ? "" : " CHARACTER SET " + charset));
  auto opened = store::DB::Open(testing::DataSource(database) + options);
  if (!opened) throw std::runtime_error(opened.error().message);
  return *opened;
}

class UnicodeNames : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    database_ = std::string("zeltra_unicode_test_") + (*GetParam() ? GetParam() : "server");
    currDB = freshDatabase(database_, GetParam());
    ASSERT_TRUE(AutoMigrate().has_value());
  }
  void TearDown() override { currDB = store::DB(); }

  std::vector<std::string> query(const std::string& sql) {
    return testing::QueryColumn(database_, sql);
  }

  std::string database_;
};

TEST_P(UnicodeNames, StoreKeepsNamesAndGeneratesCredentials) {
  for (const auto& n : testing::UnicodeNames()) {
    SCOPED_TRACE(n.what);
    Teacher teacher;
    teacher.Name = n.name;
    teacher.Surname = n.surname;
    ASSERT_FALSE(currDB.Create(teacher).Err());

    Teacher read;
    ASSERT_FALSE(currDB.First(read, teacher.ID).Err());
    EXPECT_EQ(read.Name, n.name);
    EXPECT_EQ(read.Surname, n.surname);
    EXPECT_EQ(read.Username, n.username);
    EXPECT_EQ(read.Email, email(n.username));
    EXPECT_EQ(read.Password, n.digest);

    std::vector<Teacher> found;
    ASSERT_FALSE(currDB.Where("username = ?", n.username).Find(found).Err());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ID, teacher.ID);
  }
  // The collation: letter case does not count, "Ł" is not "L", "é" is "é" however written.
  struct Lookup {
    std::string name;
    std::size_t rows;
  };
  const Lookup lookups[] = {{"ŁUKASZ", 1}, {"Lukasz", 0}, {"Zoë", 1}, {"ДМИТРИЙ", 1}};
  for (const auto& l : lookups) {
    std::vector<Teacher> found;
    ASSERT_FALSE(currDB.Where("name = ?", l.name).Find(found).Err());
    EXPECT_EQ(found.size(), l.rows) << l.name;
  }
}

TEST_P(UnicodeNames, ImportKeepsEveryRow) {
  std::string csv = "COGNOME,NOME\r\n";
  for (const auto& n : testing::UnicodeNames()) csv += n.surname + "," + n.name + "\r\n";
  auto importer =
      datasource::edt::NewImporter(csv, {{"NOME", "name"}, {"COGNOME", "surname"}}).value();
  Importable<Teacher> teachers;
  auto imported = Import(currDB, teachers, importer);
  ASSERT_TRUE(imported) << imported.error().message;

  std::vector<std::string> expected;
  for (const auto& n : testing::UnicodeNames()) {
    expected.push_back(n.name + "|" + n.surname + "|" + n.username + "|" + email(n.username));
  }
  EXPECT_EQ(query("SELECT CONCAT_WS('|', name, surname, username, email) FROM teachers "
                  "ORDER BY id"),
            expected);
}

INSTANTIATE_TEST_SUITE_P(DatabaseDefault, UnicodeNames, ::testing::Values("", "latin1"),
                         [](const auto& info) {
                           return std::string(*info.param ? info.param : "server");
                         });

// Characters beyond the Basic Multilingual Plane need a utf8mb4 connection: the
// built-in connection options' "utf8" is read as that.
TEST(UnicodeConnection, TheBuiltInUtf8CarriesFourByteCharacters) {
  const std::string database = "zeltra_unicode_test_wide";
  const std::string name = "𠮷野 😀";
  currDB = freshDatabase(database, "latin1");
  ASSERT_TRUE(AutoMigrate().has_value());
  Teacher teacher;
  teacher.Name = name;
  ASSERT_FALSE(currDB.Create(teacher).Err());
  Teacher read;
  ASSERT_FALSE(currDB.First(read, teacher.ID).Err());
  EXPECT_EQ(read.Name, name);
  EXPECT_EQ(read.Username, "𠮷野😀.");
  currDB = store::DB();
}

// Connector/C would speak latin1 where the connection options name no character set.
TEST(UnicodeConnection, WithoutACharsetAConnectionSpeaksUtf8mb4) {
  auto source = store::ParseDataSource(testing::DataSource("")).value();
  source.charset.clear();
  auto connection = store::Connection::Open(source).value();
  std::string charset;
  auto ran = connection->Run(
      "SELECT @@character_set_client", {}, {store::CellKind::Text},
      [&](const std::vector<store::Cell>& cells) { charset = std::string(cells[0].text); });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(charset, "utf8mb4");
}

// A database made by an earlier version on a latin1 server: migration converts its
// tables and keeps their rows and the lengths of their columns.
TEST(UnicodeMigration, ConvertsLatin1Tables) {
  const std::string database = "zeltra_unicode_test_old";
  currDB = freshDatabase(database, "latin1");
  testing::Exec(database,
                "CREATE TABLE teachers (id int unsigned AUTO_INCREMENT, name varchar(255), "
                "surname varchar(40) NOT NULL DEFAULT '', PRIMARY KEY (id)) CHARSET=latin1");
  testing::Exec(database,
                "CREATE TABLE teacher_classes (teacher_id int unsigned, class_id int unsigned, "
                "PRIMARY KEY (teacher_id, class_id)) CHARSET=latin1");
  testing::Exec(database, "INSERT INTO teachers (name, surname) VALUES ('José', 'Müller')");
  // A column of its own character set in a table whose default is already utf8mb4.
  testing::Exec(database,
                "CREATE TABLE subjects (id int unsigned AUTO_INCREMENT, name varchar(255) "
                "CHARACTER SET latin1, PRIMARY KEY (id)) CHARSET=utf8mb4");
  ASSERT_TRUE(AutoMigrate().has_value());
  ASSERT_TRUE(AutoMigrate().has_value());  // a second run finds nothing to convert

  auto query = [&](const std::string& sql) { return testing::QueryColumn(database, sql); };
  EXPECT_EQ(query(fmt::format("SELECT DISTINCT table_collation FROM information_schema.tables "
                              "WHERE table_schema = '{}'",
                              database)),
            std::vector<std::string>{"utf8mb4_unicode_ci"});
  EXPECT_EQ(query(fmt::format("SELECT DISTINCT character_set_name FROM information_schema.columns "
                              "WHERE table_schema = '{}' AND character_set_name IS NOT NULL",
                              database)),
            std::vector<std::string>{"utf8mb4"});
  EXPECT_EQ(query(fmt::format("SELECT CONCAT_WS(' ', column_type, is_nullable) FROM "
                              "information_schema.columns WHERE table_schema = '{}' AND "
                              "table_name = 'teachers' AND column_name IN ('name', 'surname') "
                              "ORDER BY column_name",
                              database)),
            (std::vector<std::string>{"varchar(255) YES", "varchar(40) NO"}));
  EXPECT_EQ(query("SELECT CONCAT(name, ' ', surname) FROM teachers"),
            std::vector<std::string>{"José Müller"});

  // varchar(40) holds 40 characters, whatever bytes they take.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "Ω";
  Teacher teacher;
  teacher.Name = "Łukasz";
  teacher.Surname = forty;
  ASSERT_FALSE(currDB.Create(teacher).Err());
  EXPECT_EQ(query("SELECT surname FROM teachers WHERE name = 'Łukasz'"),
            std::vector<std::string>{forty});
  Teacher longer;
  longer.Surname = forty + "Ω";
  auto refused = currDB.Create(longer).Err();
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message.find("Data too long for column 'surname'"), std::string::npos)
      << refused->message;
  currDB = store::DB();
}

}  // namespace
}  // namespace zeltra::orm

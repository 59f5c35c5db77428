// The first half of start-up: the log lines for the flag combinations that matter,
// and an unreachable server.
#include "startup/startup.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "platform/log/log.hpp"
#include "support/test_database.hpp"

namespace zeltra::startup {
namespace {

// The cases share this database, and those that need a known state make it afresh first.
constexpr const char* kDatabase = "zeltra_startup_test";

// Diverts the process log into a string for as long as the object lives. Each loop round below
// makes its own, so one case's lines never mix with the next one's.
struct CapturedLog {
  std::ostringstream stream;
  CapturedLog() { log::UseProcessSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream)); }
  // Runs before the stream member is destroyed, so the sink is taken away while the stream it
  // writes to still exists.
  ~CapturedLog() { log::UseProcessSink(nullptr); }

  // The messages without their date and time, which must be there.
  std::vector<std::string> Messages() const {
    // The one group catches the text after date and time. It is static so that the pattern is
    // compiled once.
    static const std::regex dated(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> messages;
    std::istringstream lines(stream.str());
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      // A line without a date is kept and marked, so it fails the comparison with its text visible
      // instead of being dropped.
      messages.push_back(std::regex_match(line, match, dated) ? match[1].str() : "UNDATED " + line);
    }
    return messages;
  }
};

TEST(StartupTest, LogLinesFollowTheFlags) {
  struct Case {
    bool reset;
    bool migrate;
    std::vector<std::string> lines;
  };
  // The order matters for the table count after the loop: the second case drops and recreates the
  // tables, and the third, with both flags off, leaves them in place.
  const Case cases[] = {
      {false, true, {"Automigrating..."}},
      {true, true, {"Resetting the DB...", "Automigrating..."}},
      {false, false, {}},
  };
  // Only the empty database is wanted; start-up opens its own handle.
  (void)testing::FreshDatabase(kDatabase);
  for (const auto& c : cases) {
    CapturedLog captured;
    Options options{.dataSource = testing::DataSource(kDatabase),
                    .ResetOnBoot = c.reset,
                    .AutoMigrateOnBoot = c.migrate,
                    .RegenerateOnBoot = false};
    EXPECT_TRUE(PrepareDatabase(options));
    // On failure the two flags are printed as digits, such as 01 for migrate without reset.
    EXPECT_EQ(captured.Messages(), c.lines) << c.reset << c.migrate;
  }
  // Reset then migrate leaves every table there, created afresh.
  EXPECT_EQ(testing::QueryColumn(kDatabase,
                                 "SELECT COUNT(*) FROM information_schema.tables "
                                 "WHERE table_schema = DATABASE()"),
            std::vector<std::string>{"15"});
}

TEST(StartupTest, UnreachableOrMisnamedDatabaseStopsWithTheErrorAlone) {
  struct Case {
    std::string dataSource;
    std::string messagePattern;
  };
  // The environment variable may be unset, and a std::string cannot be built from the null pointer
  // getenv then returns.
  std::string password = std::getenv("ZELTRA_DB_PASSWORD") ? std::getenv("ZELTRA_DB_PASSWORD") : "";
  // From the top: nothing accepts the connection, the server refuses the password, the login works
  // but the database does not exist, and two sources that fail at parsing, before any connection
  // is tried.
  const Case cases[] = {
      {"root:secret-pw@tcp(127.0.0.1:1)/zeltra?charset=utf8", "Error 2002: .*"},
      {"root:secret-pw@tcp(127.0.0.1:" + std::to_string(config::kDBPort) + ")/x", "Error 1045: .*"},
      {"root:" + password + "@tcp(127.0.0.1:" + std::to_string(config::kDBPort) +
           ")/zeltra_no_such_database",
       "Error 1049: .*"},
      {"root:secret-pw@unix(/socket)/zeltra", "invalid DSN: .*"},
      {"no slash at all", "invalid DSN: .*"},
  };
  for (const auto& c : cases) {
    CapturedLog captured;
    Options options{.dataSource = c.dataSource};
    EXPECT_FALSE(PrepareDatabase(options)) << c.dataSource;
    auto messages = captured.Messages();
    // Exactly one line, so no progress message precedes or follows the error. The assertion is
    // fatal because the next checks index the first message.
    ASSERT_EQ(messages.size(), 1u) << c.dataSource;
    EXPECT_TRUE(std::regex_match(messages[0], std::regex(c.messagePattern))) << messages[0];
    // The error text may quote the data source or the server's reply, but the password must not be
    // in it.
    EXPECT_EQ(messages[0].find("secret-pw"), std::string::npos) << "the password leaked";
  }
}

TEST(StartupTest, RegenerationStopsAtTheFirstFailingSaveAndStartUpGoesOn) {
  orm::currDB = testing::FreshDatabase(kDatabase);
  ASSERT_TRUE(orm::AutoMigrate().has_value());
  // Rows written behind the bookkeeping's back: no links, no hours yet. The second
  // activity names a teacher that does not exist, so its save fails.
  for (const char* statement : {
           "INSERT INTO teachers (id, name, curr_hours) VALUES (1, 'Ada', 0), (2, 'Bea', 0)",
           "INSERT INTO classes (id, name) VALUES (1, '1A')",
           "INSERT INTO subjects (id, name) VALUES (1, 'Math')",
           "INSERT INTO activities (id, class_id, teacher_id, subject_id, hours) VALUES "
           "(1, 1, 1, 1, 3), (2, 1, 99, 1, 2), (3, 1, 2, 1, 4)",
       }) {
    testing::Exec(kDatabase, statement);
  }
  CapturedLog captured;
  // A failing save is logged and ends the pass, yet the result still counts as success.
  EXPECT_TRUE(regenerateRelations(orm::currDB));
  EXPECT_EQ(captured.Messages(), std::vector<std::string>{"record not found"});
  // Activity 1 was saved before the failure and gives Ada 3 hours. Activity 3 is valid, so Bea's 0
  // shows that the pass stopped at activity 2 and did not merely skip it.
  EXPECT_EQ(testing::QueryColumn(kDatabase,
                                 "SELECT CONCAT(id, ':', curr_hours) FROM teachers "
                                 "ORDER BY id"),
            (std::vector<std::string>{"1:3", "2:0"}));
  EXPECT_EQ(testing::QueryColumn(kDatabase,
                                 "SELECT CONCAT(teacher_id, ':', class_id) FROM "
                                 "teacher_classes"),
            std::vector<std::string>{"1:1"});
}

TEST(StartupTest, RegenerationReportsAFailedLoad) {
  orm::currDB = testing::FreshDatabase(kDatabase);  // no tables: the load fails
  CapturedLog captured;
  auto regenerated = regenerateRelations(orm::currDB);
  // Unlike a failing save, a failing load is returned to the caller. MySQL's error 1146 means that
  // the table does not exist.
  ASSERT_FALSE(regenerated);
  EXPECT_NE(regenerated.error().message.find("Error 1146"), std::string::npos)
      << regenerated.error().message;
}

}  // namespace
}  // namespace zeltra::startup

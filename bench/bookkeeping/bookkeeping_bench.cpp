// Saves of activities through the store, with the bookkeeping hooks (teacher and
// class lookups, CalcHours, links), against the very same statements sent straight
// through Connector/C prepared statements on one connection.
//
// Two databases are seeded alike (200 teachers, 2,000 activities). Each round saves
// every activity once changing its hours, then once moving it to another teacher,
// first through the store on one database and then directly on the other. Before
// timing, the server's general log of a few saves of each side is compared
// statement by statement (timestamps masked), and afterwards the two databases must
// hold the same rows.
//
//   ZELTRA_DB_PASSWORD=... build/bench/bench/bookkeeping/bookkeeping_bench [rounds]
#include <fmt/format.h>
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "orm/records.hpp"
#include "platform/store/detail/dsn.hpp"
#include "support/bench_database.hpp"

namespace zeltra::bench {
namespace {

using orm::Activity;

// A benchmark's set-up or step that fails ends the run.
void Check(const store::DB& outcome) {
  if (auto error = outcome.Err()) throw std::runtime_error(error->message);
}

constexpr int kTeachers = 200;
constexpr int kActivities = 2000;
constexpr int kClasses = 40;
constexpr int kSubjects = 40;
constexpr int kVerifiedSaves = 12;
constexpr const char* kOurs = "zeltra_bench_bookkeeping_ours";
constexpr const char* kDirect = "zeltra_bench_bookkeeping_direct";

void fail(const std::string& what) {
  throw std::runtime_error(what);
}

// ---- the direct side ------------------------------------------------------------

// One connection of Connector/C with the options the store's data source gives.
class Direct {
 public:
  explicit Direct(const std::string& database) {
    auto parsed = store::ParseDataSource(bench::DataSource(database));
    const auto& source = parsed.value();
    mysql_ = mysql_init(nullptr);
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    if (!source.charset.empty())
      mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, source.charset.c_str());
    if (!mysql_real_connect(mysql_, source.host.c_str(), source.user.c_str(),
                            source.password.c_str(), source.database.c_str(), source.port, nullptr,
                            0)) {
      fail(mysql_error(mysql_));
    }
    // As the store's connections: READ COMMITTED, from the data source.
    Query("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
  }
  ~Direct() {
    for (MYSQL_STMT* stmt : statements_) mysql_stmt_close(stmt);
    mysql_close(mysql_);
  }
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;

  void Query(const char* text) {
    if (mysql_query(mysql_, text) != 0) fail(mysql_error(mysql_));
  }

  MYSQL_STMT* Prepare(const std::string& text) {
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (mysql_stmt_prepare(stmt, text.data(), text.size()) != 0) fail(mysql_stmt_error(stmt));
    statements_.push_back(stmt);
    return stmt;
  }

  MYSQL* Handle() { return mysql_; }

 private:
  MYSQL* mysql_;
  std::vector<MYSQL_STMT*> statements_;
};

// Result buffers of one record table's row, bound as the store binds them.
struct Row {
  std::vector<MYSQL_BIND> binds;
  std::vector<long long> integers;
  std::vector<MYSQL_TIME> times;
  std::vector<std::vector<char>> texts;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<my_bool> errors;

  explicit Row(const store::RecordType& meta) {
    std::size_t n = meta.cellKinds.size();
    binds.resize(n);
    integers.resize(n);
    times.resize(n);
    texts.resize(n);
    lengths.resize(n);
    nulls.resize(n);
    errors.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      b.length = &lengths[i];
      b.is_null = &nulls[i];
      b.error = &errors[i];
      switch (meta.cellKinds[i]) {
        case store::CellKind::Text:
          texts[i].resize(1024);
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = texts[i].data();
          b.buffer_length = 1024;
          break;
        case store::CellKind::Time:
          b.buffer_type = MYSQL_TYPE_DATETIME;
          b.buffer = &times[i];
          break;
        default:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &integers[i];
          b.is_unsigned = meta.cellKinds[i] == store::CellKind::Unsigned;
          break;
      }
    }
  }
};

MYSQL_BIND bindInt(const unsigned long long& value) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_LONGLONG;
  b.buffer = const_cast<unsigned long long*>(&value);
  b.is_unsigned = 1;
  return b;
}
MYSQL_BIND bindInt(const long long& value) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_LONGLONG;
  b.buffer = const_cast<long long*>(&value);
  return b;
}
MYSQL_BIND bindTime(const MYSQL_TIME& value) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_DATETIME;
  b.buffer = const_cast<MYSQL_TIME*>(&value);
  return b;
}
MYSQL_BIND bindNull() {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_NULL;
  return b;
}
MYSQL_BIND bindText(const std::string& value) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = const_cast<char*>(value.data());
  b.buffer_length = value.size();
  return b;
}

MYSQL_TIME now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  MYSQL_TIME out{};
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

// Executes with `params`; fetches every row into `row` (if given), calling `each`.
template <typename Each>
void run(MYSQL_STMT* stmt, std::vector<MYSQL_BIND>& params, Row* row, Each&& each) {
  if (!params.empty() && mysql_stmt_bind_param(stmt, params.data()) != 0) {
    fail(mysql_stmt_error(stmt));
  }
  if (mysql_stmt_execute(stmt) != 0) fail(mysql_stmt_error(stmt));
  if (row == nullptr) return;
  if (mysql_stmt_bind_result(stmt, row->binds.data()) != 0) fail(mysql_stmt_error(stmt));
  while (mysql_stmt_fetch(stmt) == 0) each();
  mysql_stmt_free_result(stmt);
}
void run(MYSQL_STMT* stmt, std::vector<MYSQL_BIND>& params) {
  run(stmt, params, nullptr, [] {});
}

// The statements of one activity save, written as the store writes them.
class DirectSaves {
 public:
  explicit DirectSaves(Direct& direct)
      : direct_(direct),
        activity_(store::detail::TypeOf<Activity>()),
        teacher_(store::detail::TypeOf<orm::Teacher>()),
        class_(store::detail::TypeOf<orm::Class>()),
        subject_(store::detail::TypeOf<orm::Subject>()),
        activityRow_(activity_),
        teacherRow_(teacher_),
        classRow_(class_),
        subjectRow_(subject_) {
    selectActivity_ = direct.Prepare(byId(activity_));
    selectTeacher_ = direct.Prepare(byId(teacher_));
    selectClass_ = direct.Prepare(byId(class_));
    selectSubject_ = direct.Prepare(byId(subject_));
    updateActivity_ = direct.Prepare(
        "UPDATE `activities` SET `created_at` = ?, `updated_at` = ?, `deleted_at` = ?, "
        "`name` = ?, `class_id` = ?, `teacher_id` = ?, `subject_id` = ?, `hours` = ? WHERE "
        "`activities`.`deleted_at` IS NULL AND `activities`.`id` = ?");
    holdTeacher_ = direct.Prepare(
        "UPDATE `teachers` SET `id` = `id` WHERE `teachers`.`deleted_at` IS NULL AND "
        "`teachers`.`id` = ?");
    holdTeachers_ = direct.Prepare(
        "UPDATE `teachers` SET `id` = `id` WHERE `teachers`.`deleted_at` IS NULL AND "
        "`teachers`.`id` IN (?, ?)");
    activitiesOfTeacher_ = direct.Prepare("SELECT " + activity_.selectList +
                                          " FROM `activities` WHERE `activities`.`teacher_id` = "
                                          "? AND `activities`.`deleted_at` IS NULL");
    updateHours_ = direct.Prepare(
        "UPDATE `teachers` SET `curr_hours` = ?, `updated_at` = ? WHERE "
        "`teachers`.`deleted_at` IS NULL AND `teachers`.`id` = ?");
    for (const char* table : {"teacher_classes", "teacher_subjects"}) {
      const char* other = std::strcmp(table, "teacher_classes") == 0 ? "class_id" : "subject_id";
      link_.push_back(direct.Prepare(fmt::format(
          "INSERT INTO `{0}` (`teacher_id`, `{1}`) VALUES (?, ?) ON DUPLICATE KEY UPDATE "
          "`teacher_id` = `teacher_id`",
          table, other)));
      unlink_.push_back(direct.Prepare(
          fmt::format("DELETE FROM `{}` WHERE `teacher_id` = ? AND `{}` = ?", table, other)));
    }
  }

  void Save(const Activity& a) {
    direct_.Query("START TRANSACTION");
    unsigned long long id = a.ID;
    std::vector<MYSQL_BIND> params{bindInt(id)};
    bool found = false;
    run(selectActivity_, params, &activityRow_, [&] { found = true; });
    if (!found) fail("activity not found");
    unsigned long long prevTeacher = activityRow_.integers[6];
    MYSQL_TIME createdAt = activityRow_.times[1];
    MYSQL_TIME updatedAt = now();
    unsigned long long classId = a.ClassID, teacherId = a.TeacherID, subjectId = a.SubjectID;
    long long hours = a.Hours;
    params = {bindTime(createdAt), bindTime(updatedAt), bindNull(),
              bindText(a.Name),    bindInt(classId),    bindInt(teacherId),
              bindInt(subjectId),  bindInt(hours),      bindInt(id)};
    run(updateActivity_, params);
    if (teacherId != prevTeacher && prevTeacher != 0 && teacherId != 0) {
      params = {bindInt(prevTeacher), bindInt(teacherId)};
      run(holdTeachers_, params);
    }
    if (teacherId != prevTeacher && prevTeacher != 0) bookkeep(prevTeacher, a, Links::kRemove);
    if (teacherId != 0) bookkeep(teacherId, a, Links::kAdd);
    direct_.Query("COMMIT");
  }

 private:
  static std::string byId(const store::RecordType& meta) {
    return fmt::format(
        "SELECT {1} FROM `{0}` WHERE `{0}`.`deleted_at` IS NULL AND `{0}`.`id` = ? ORDER BY "
        "`{0}`.`id` ASC LIMIT 1",
        meta.table, meta.selectList);
  }

  void lookUp(MYSQL_STMT* stmt, Row& row, unsigned long long id) {
    std::vector<MYSQL_BIND> params{bindInt(id)};
    bool found = false;
    run(stmt, params, &row, [&] { found = true; });
    if (!found) fail("record not found");
  }

  // Teacher lookup, CalcHours, then the class and the subject linked, each looked up
  // first, or unlinked by id alone (as the store does, so that one deleted since goes
  // too).
  enum class Links { kAdd, kRemove };
  void bookkeep(unsigned long long teacherId, const Activity& a, Links links) {
    lookUp(selectTeacher_, teacherRow_, teacherId);
    std::vector<MYSQL_BIND> params{bindInt(teacherId)};
    run(holdTeacher_, params);
    long long sum = 0;
    run(activitiesOfTeacher_, params, &activityRow_, [&] { sum += activityRow_.integers[8]; });
    MYSQL_TIME updatedAt = now();
    params = {bindInt(sum), bindTime(updatedAt), bindInt(teacherId)};
    run(updateHours_, params);
    unsigned long long classId = a.ClassID, subjectId = a.SubjectID;
    const bool adding = links == Links::kAdd;
    const std::vector<MYSQL_STMT*>& joins = adding ? link_ : unlink_;
    if (adding) lookUp(selectClass_, classRow_, classId);
    join(joins[0], teacherId, classId);
    if (adding) lookUp(selectSubject_, subjectRow_, subjectId);
    join(joins[1], teacherId, subjectId);
  }

  void join(MYSQL_STMT* stmt, const unsigned long long& teacherId,
            const unsigned long long& otherId) {
    std::vector<MYSQL_BIND> params{bindInt(teacherId), bindInt(otherId)};
    run(stmt, params);
  }

  Direct& direct_;
  const store::RecordType& activity_;
  const store::RecordType& teacher_;
  const store::RecordType& class_;
  const store::RecordType& subject_;
  Row activityRow_, teacherRow_, classRow_, subjectRow_;
  MYSQL_STMT* selectActivity_;
  MYSQL_STMT* selectTeacher_;
  MYSQL_STMT* selectClass_;
  MYSQL_STMT* selectSubject_;
  MYSQL_STMT* updateActivity_;
  MYSQL_STMT* holdTeacher_;
  MYSQL_STMT* holdTeachers_;
  MYSQL_STMT* activitiesOfTeacher_;
  MYSQL_STMT* updateHours_;
  std::vector<MYSQL_STMT*> link_, unlink_;
};

// ---- plan, seed, checks ------------------------------------------------------------

enum class Change { Hours, Teacher };

void apply(Activity& a, Change change) {
  if (change == Change::Hours) {
    a.Hours = a.Hours % 7 + 1;
  } else {
    a.TeacherID = a.TeacherID % kTeachers + 1;
  }
}

void seed(const std::string& database) {
  orm::currDB = bench::Open(database);
  orm::AutoMigrate().value();
  for (int i = 1; i <= kTeachers; ++i) {
    orm::Teacher t;
    t.Name = fmt::format("Name{}", i);
    t.Surname = fmt::format("Surname{}", i);
    Check(orm::currDB.Create(t));
  }
  for (int i = 1; i <= kClasses; ++i) {
    orm::Class c;
    c.Name = fmt::format("{}C", i);
    Check(orm::currDB.Create(c));
    orm::Subject s;
    s.Name = fmt::format("Subject {}", i);
    Check(orm::currDB.Create(s));
  }
  for (int i = 0; i < kActivities; ++i) {
    Activity a;
    a.TeacherID = i % kTeachers + 1;
    a.ClassID = (i * 7) % kClasses + 1;
    a.SubjectID = (i * 11) % kSubjects + 1;
    a.Hours = i % 5 + 1;
    a.Name = fmt::format("{}C Subject {} {}h", a.ClassID, a.SubjectID, a.Hours);
    Check(orm::currDB.Create(a));
  }
}

std::vector<Activity> activities(const store::DB& db) {
  std::vector<Activity> all;
  Check(db.Find(all));
  std::sort(all.begin(), all.end(), [](auto& x, auto& y) { return x.ID < y.ID; });
  return all;
}

// Everything the saves change, timestamps left out.
std::vector<std::string> contents(Direct& control, const std::string& database) {
  std::vector<std::string> out;
  for (std::string sql :
       {"SELECT CONCAT_WS(',', id, class_id, teacher_id, subject_id, hours) FROM {}.activities "
        "ORDER BY id",
        "SELECT CONCAT_WS(',', id, curr_hours, username) FROM {}.teachers ORDER BY id",
        "SELECT CONCAT_WS(',', teacher_id, class_id) FROM {}.teacher_classes ORDER BY 1",
        "SELECT CONCAT_WS(',', teacher_id, subject_id) FROM {}.teacher_subjects ORDER BY 1"}) {
    std::string text = fmt::format(fmt::runtime(sql), database);
    if (mysql_query(control.Handle(), text.c_str()) != 0) fail(mysql_error(control.Handle()));
    MYSQL_RES* res = mysql_store_result(control.Handle());
    while (MYSQL_ROW row = mysql_fetch_row(res)) out.emplace_back(row[0] ? row[0] : "NULL");
    mysql_free_result(res);
    out.emplace_back("--");
  }
  return out;
}

// The statements the server logged while `body` ran, timestamps masked.
template <typename Body>
std::vector<std::string> logged(Direct& control, Body&& body) {
  control.Query("TRUNCATE mysql.general_log");
  control.Query("SET GLOBAL general_log = 1");
  body();
  control.Query("SET GLOBAL general_log = 0");
  control.Query(
      "SELECT CONCAT(command_type, ' ', CONVERT(argument USING utf8)) FROM mysql.general_log "
      "WHERE command_type IN ('Query', 'Execute') AND argument NOT LIKE 'SET GLOBAL general_log%' "
      // A connection's set-up, which the store's made before, is no part of a save.
      "AND argument NOT LIKE 'SET SESSION TRANSACTION%'");
  MYSQL_RES* res = mysql_store_result(control.Handle());
  static const std::regex timestamp(R"('\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?')");
  std::vector<std::string> out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    out.push_back(std::regex_replace(row[0], timestamp, "'<time>'"));
  }
  mysql_free_result(res);
  return out;
}

struct Cpu {
  double user = 0;
  double system = 0;
};

Cpu cpuNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
          usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

struct Figures {
  double seconds = 0;
  Cpu cpu;
  std::uint64_t statements = 0;
};

template <typename Save>
Figures timed(std::vector<Activity>& all, Change change, Save&& save) {
  Figures f;
  auto start = std::chrono::steady_clock::now();
  Cpu before = cpuNow();
  for (auto& a : all) {
    apply(a, change);
    save(a);
  }
  Cpu after = cpuNow();
  f.cpu = {after.user - before.user, after.system - before.system};
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return f;
}

int run(int rounds) {
  // Only the empty databases are wanted here; seed opens the handle it works on.
  for (const char* database : {kOurs, kDirect}) (void)bench::FreshDatabase(database);
  seed(kDirect);
  std::vector<Activity> direct = activities(orm::currDB);
  seed(kOurs);  // currDB stays on this one
  std::vector<Activity> ours = activities(orm::currDB);

  Direct control("");
  control.Query("SET GLOBAL log_output = 'TABLE'");

  // The same few saves on both sides must reach the server as the same statements
  // with the same parameters. The server writes parameters into its log only for
  // statements prepared while the log is on, so both sides start with connections
  // of their own here, and again for the timed runs.
  orm::currDB = bench::Open(kOurs);
  auto oursSave = [](Activity& a) { Check(orm::currDB.Save(a)); };
  {
    std::optional<Direct> connection;
    std::optional<DirectSaves> directSaves;
    for (Change change : {Change::Hours, Change::Teacher}) {
      auto oursLog = logged(control, [&] {
        for (int i = 0; i < kVerifiedSaves; ++i) {
          apply(ours[i], change);
          oursSave(ours[i]);
        }
      });
      auto directLog = logged(control, [&] {
        if (!connection) {
          connection.emplace(kDirect);
          directSaves.emplace(*connection);
        }
        for (int i = 0; i < kVerifiedSaves; ++i) {
          apply(direct[i], change);
          directSaves->Save(direct[i]);
        }
      });
      if (oursLog != directLog || oursLog.empty()) {
        for (std::size_t i = 0; i < std::max(oursLog.size(), directLog.size()); ++i) {
          std::cerr << "ours:   " << (i < oursLog.size() ? oursLog[i] : "-") << "\n"
                    << "direct: " << (i < directLog.size() ? directLog[i] : "-") << "\n";
        }
        fail("the store and the direct replay sent different statements");
      }
      fmt::print("{} saves: {} statements each, the same texts and parameters on both sides\n",
                 change == Change::Hours ? "hours" : "teacher", oursLog.size() / kVerifiedSaves);
      for (std::size_t i = 0; i < oursLog.size() / kVerifiedSaves; ++i) {
        fmt::print("  {}\n", oursLog[i].substr(0, 150));
      }
    }
  }
  orm::currDB = bench::Open(kOurs);
  Direct connection(kDirect);
  DirectSaves directSaves(connection);
  auto directSave = [&](Activity& a) { directSaves.Save(a); };

  Figures best[2][2];  // [change][ours, direct]
  for (auto& byChange : best) {
    for (auto& f : byChange) f.seconds = 1e9;
  }
  for (int round = 0; round < rounds; ++round) {
    for (Change change : {Change::Hours, Change::Teacher}) {
      int c = change == Change::Hours ? 0 : 1;
      std::uint64_t before = orm::currDB.StatementsSent();
      Figures o = timed(ours, change, oursSave);
      o.statements = orm::currDB.StatementsSent() - before;
      Figures d = timed(direct, change, directSave);
      d.statements = o.statements;
      if (o.seconds < best[c][0].seconds) best[c][0] = o;
      if (d.seconds < best[c][1].seconds) best[c][1] = d;
    }
  }
  bool same = contents(control, kOurs) == contents(control, kDirect);
  fmt::print("final rows of both databases identical: {}\n", same ? "yes" : "NO");

  fmt::print("\n{} saves per kind, {} teachers, best of {} rounds\n", kActivities, kTeachers,
             rounds);
  fmt::print("{:<8} {:>7} {:>7} {:>6} {:>6} {:>18} {:>18}\n", "change", "ours", "direct", "ratio",
             "stmts", "ours user/sys", "direct user/sys");
  fmt::print("{:<8} {:>7} {:>7} {:>6} {:>6} {:>18} {:>18}\n", "", "save/s", "save/s", "", "/save",
             "us/save", "us/save");
  for (int c = 0; c < 2; ++c) {
    const Figures& o = best[c][0];
    const Figures& d = best[c][1];
    auto us = [](double seconds) { return seconds / kActivities * 1e6; };
    fmt::print("{:<8} {:>7.0f} {:>7.0f} {:>6.3f} {:>6.2f} {:>18} {:>18}\n",
               c == 0 ? "hours" : "teacher", kActivities / o.seconds, kActivities / d.seconds,
               o.seconds / d.seconds, double(o.statements) / kActivities,
               fmt::format("{:.0f} / {:.0f}", us(o.cpu.user), us(o.cpu.system)),
               fmt::format("{:.0f} / {:.0f}", us(d.cpu.user), us(d.cpu.system)));
  }
  fmt::print("(ratio = ours time / direct time; user/sys = this process's CPU per save)\n");
  return same ? 0 : 1;
}

}  // namespace
}  // namespace zeltra::bench

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  try {
    return zeltra::bench::run(std::max(rounds, 1));
  } catch (const std::exception& e) {
    std::cerr << "bookkeeping_bench: " << e.what() << "\n";
    return 1;
  }
}

// Loading 1,000 teachers with their classes and subjects through the store, against
// the same three SELECTs run directly with Connector/C prepared statements on one
// connection, filling equivalent plain structs. Prints the median time per load of
// each, their ratio, the statements per store load and the peak memory.
//
//   ZELTRA_DB_PASSWORD=... ./build/bench/bench/store/store_bench [loads]
//
// Uses the build's database host, port and user; creates (and leaves) its own
// database zeltra_store_bench.
#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "support/bench_database.hpp"

using namespace zeltra;
using Clock = std::chrono::steady_clock;
using Time = std::chrono::system_clock::time_point;

namespace {

constexpr const char* kDatabase = "zeltra_store_bench";
constexpr int kTeachers = 1000;
constexpr int kPerTeacher = 3;

std::string password() {
  const char* value = std::getenv("ZELTRA_DB_PASSWORD");
  return value ? value : "";
}

void check(const store::DB& result, const std::string& what) {
  if (auto error = result.Err()) throw std::runtime_error(what + ": " + error->message);
}

// A fresh database with the teachers, 3 classes and 3 subjects linked to each.
void prepare() {
  orm::currDB = bench::FreshDatabase(kDatabase);
  orm::AutoMigrate();
  int links = kTeachers * kPerTeacher;
  bench::Exec(
      kDatabase,
      fmt::format(
          "INSERT INTO teachers (created_at, updated_at, name, surname, username, password, "
          "email, telephone_number, hours, curr_hours, the_boss_id) SELECT NOW(), NOW(), "
          "CONCAT('Name', seq), CONCAT('Surname', seq), CONCAT('name', seq, '.surname', seq), "
          "'0123456789abcdef0123456789abcdef', CONCAT('name', seq, '.surname', seq, "
          "'@school.example.org'), '+39 012 345 6789', 18, 18, 0 FROM seq_1_to_{}",
          kTeachers));
  for (const char* table : {"classes", "subjects"}) {
    std::string extra = std::string(table) == "classes" ? "coordinator_id, minuter_id"
                                                        : "department_id, teacher_id";
    bench::Exec(kDatabase,
                fmt::format("INSERT INTO {0} (created_at, updated_at, name, {1}) SELECT NOW(), "
                            "NOW(), CONCAT('{0} ', seq), seq % 1000, 0 FROM seq_1_to_{2}",
                            table, extra, links));
  }
  bench::Exec(kDatabase, fmt::format("INSERT INTO teacher_classes (teacher_id, class_id) SELECT "
                                     "(seq - 1) DIV {0} + 1, seq FROM seq_1_to_{1}",
                                     kPerTeacher, links));
  bench::Exec(kDatabase, fmt::format("INSERT INTO teacher_subjects (teacher_id, subject_id) SELECT "
                                     "(seq - 1) DIV {0} + 1, seq FROM seq_1_to_{1}",
                                     kPerTeacher, links));
}

// ---- the direct reader ------------------------------------------------------------

struct PlainClass {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name;
  std::uint64_t CoordinatorID = 0, MinuterID = 0;
};

struct PlainSubject {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name;
  std::uint64_t DepartmentId = 0, TeacherID = 0;
};

struct PlainTeacher {
  std::uint64_t ID = 0;
  Time CreatedAt{}, UpdatedAt{};
  std::optional<Time> DeletedAt;
  std::string Name, Surname, Username, Password, Email, TelephoneNumber;
  std::int64_t Hours = 0, CurrHours = 0;
  std::uint64_t TheBossId = 0;
  std::optional<std::vector<PlainClass>> Classes;
  std::optional<std::vector<PlainSubject>> Subjects;
};

// Local wall-clock time to a time point, with the zone's offset looked up once per
// hour (mktime on every value would dominate the load, and the store does the same).
Time localTime(const MYSQL_TIME& in) {
  using namespace std::chrono;
  static thread_local sys_seconds cachedHour = sys_seconds::min();
  static thread_local seconds offset{0};
  sys_seconds wall = sys_days{year{static_cast<int>(in.year)} / month{in.month} / day{in.day}} +
                     hours{in.hour} + minutes{in.minute} + seconds{in.second};
  auto hour = floor<hours>(wall);
  if (hour != cachedHour) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(in.year) - 1900;
    tm.tm_mon = static_cast<int>(in.month) - 1;
    tm.tm_mday = static_cast<int>(in.day);
    tm.tm_hour = static_cast<int>(in.hour);
    tm.tm_isdst = -1;
    cachedHour = hour;
    offset = duration_cast<seconds>(hour - system_clock::from_time_t(std::mktime(&tm)));
  }
  return time_point_cast<Time::duration>(wall - offset) + microseconds(in.second_part);
}

// Result columns bound to fixed buffers, as one would write it by hand.
class Row {
 public:
  enum Kind { Integer, Text, DateTime };
  explicit Row(std::vector<Kind> kinds) : kinds_(std::move(kinds)), binds_(kinds_.size()) {
    integers_.resize(kinds_.size());
    times_.resize(kinds_.size());
    texts_.resize(kinds_.size());
    lengths_.resize(kinds_.size());
    nulls_.resize(kinds_.size());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      MYSQL_BIND& bind = binds_[i];
      std::memset(&bind, 0, sizeof bind);
      bind.length = &lengths_[i];
      bind.is_null = &nulls_[i];
      if (kinds_[i] == Integer) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &integers_[i];
      } else if (kinds_[i] == Text) {
        texts_[i].resize(256 * 4);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = texts_[i].data();
        bind.buffer_length = static_cast<unsigned long>(texts_[i].size());
      } else {
        bind.buffer_type = MYSQL_TYPE_DATETIME;
        bind.buffer = &times_[i];
      }
    }
  }
  MYSQL_BIND* Binds() { return binds_.data(); }
  std::uint64_t U(std::size_t i) const {
    return nulls_[i] ? 0 : static_cast<std::uint64_t>(integers_[i]);
  }
  std::int64_t I(std::size_t i) const { return nulls_[i] ? 0 : integers_[i]; }
  std::string S(std::size_t i) const {
    return nulls_[i] ? std::string() : std::string(texts_[i].data(), lengths_[i]);
  }
  Time T(std::size_t i) const { return nulls_[i] ? Time{} : localTime(times_[i]); }
  std::optional<Time> OT(std::size_t i) const {
    return nulls_[i] ? std::nullopt : std::optional<Time>(localTime(times_[i]));
  }

 private:
  std::vector<Kind> kinds_;
  std::vector<MYSQL_BIND> binds_;
  std::vector<long long> integers_;
  std::vector<MYSQL_TIME> times_;
  std::vector<std::vector<char>> texts_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
};

class Direct {
 public:
  Direct() {
    mysql_ = mysql_init(nullptr);
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8");
    std::string host(config::kDBHost), user(config::kDBUser), pass = password();
    if (!mysql_real_connect(mysql_, host.c_str(), user.c_str(), pass.c_str(), kDatabase,
                            config::kDBPort, nullptr, 0)) {
      throw std::runtime_error(mysql_error(mysql_));
    }
    teachers_ = prepare(
        "SELECT id, created_at, updated_at, deleted_at, name, surname, username, password, email, "
        "telephone_number, hours, curr_hours, the_boss_id FROM teachers WHERE deleted_at IS NULL");
    std::string in = "(?";
    for (int i = 1; i < kTeachers; ++i) in += ", ?";
    in += ")";
    classes_ = prepare(
        "SELECT classes.id, classes.created_at, classes.updated_at, classes.deleted_at, "
        "classes.name, classes.coordinator_id, classes.minuter_id, teacher_classes.teacher_id "
        "FROM classes INNER JOIN teacher_classes ON teacher_classes.class_id = classes.id "
        "WHERE classes.deleted_at IS NULL AND teacher_classes.teacher_id IN " +
        in);
    subjects_ = prepare(
        "SELECT subjects.id, subjects.created_at, subjects.updated_at, subjects.deleted_at, "
        "subjects.name, subjects.department_id, subjects.teacher_id, teacher_subjects.teacher_id "
        "FROM subjects INNER JOIN teacher_subjects ON teacher_subjects.subject_id = subjects.id "
        "WHERE subjects.deleted_at IS NULL AND teacher_subjects.teacher_id IN " +
        in);
  }
  ~Direct() {
    for (auto* stmt : {teachers_, classes_, subjects_}) mysql_stmt_close(stmt);
    mysql_close(mysql_);
  }

  std::vector<PlainTeacher> Load() {
    std::vector<PlainTeacher> teachers;
    Row t({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Text,
           Row::Text, Row::Text, Row::Text, Row::Text, Row::Integer, Row::Integer, Row::Integer});
    std::vector<long long> noIds;
    run(teachers_, noIds, t, [&] {
      PlainTeacher& teacher = teachers.emplace_back();
      teacher.ID = t.U(0);
      teacher.CreatedAt = t.T(1);
      teacher.UpdatedAt = t.T(2);
      teacher.DeletedAt = t.OT(3);
      teacher.Name = t.S(4);
      teacher.Surname = t.S(5);
      teacher.Username = t.S(6);
      teacher.Password = t.S(7);
      teacher.Email = t.S(8);
      teacher.TelephoneNumber = t.S(9);
      teacher.Hours = t.I(10);
      teacher.CurrHours = t.I(11);
      teacher.TheBossId = t.U(12);
    });
    std::unordered_map<std::uint64_t, PlainTeacher*> byId;
    std::vector<long long> ids;
    for (auto& teacher : teachers) {
      byId[teacher.ID] = &teacher;
      ids.push_back(static_cast<long long>(teacher.ID));
    }
    ids.resize(kTeachers, ids.empty() ? 0 : ids.back());
    Row c({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Integer,
           Row::Integer, Row::Integer});
    run(classes_, ids, c, [&] {
      auto found = byId.find(c.U(7));
      if (found == byId.end()) return;
      auto& list = found->second->Classes;
      if (!list) list.emplace();
      PlainClass& item = list->emplace_back();
      item.ID = c.U(0);
      item.CreatedAt = c.T(1);
      item.UpdatedAt = c.T(2);
      item.DeletedAt = c.OT(3);
      item.Name = c.S(4);
      item.CoordinatorID = c.U(5);
      item.MinuterID = c.U(6);
    });
    Row s({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Integer,
           Row::Integer, Row::Integer});
    run(subjects_, ids, s, [&] {
      auto found = byId.find(s.U(7));
      if (found == byId.end()) return;
      auto& list = found->second->Subjects;
      if (!list) list.emplace();
      PlainSubject& item = list->emplace_back();
      item.ID = s.U(0);
      item.CreatedAt = s.T(1);
      item.UpdatedAt = s.T(2);
      item.DeletedAt = s.OT(3);
      item.Name = s.S(4);
      item.DepartmentId = s.U(5);
      item.TeacherID = s.U(6);
    });
    return teachers;
  }

 private:
  MYSQL_STMT* prepare(const std::string& sql) {
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
      throw std::runtime_error(mysql_stmt_error(stmt));
    }
    return stmt;
  }

  template <typename F>
  void run(MYSQL_STMT* stmt, std::vector<long long>& ids, Row& row, F&& onRow) {
    std::vector<MYSQL_BIND> params(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::memset(&params[i], 0, sizeof params[i]);
      params[i].buffer_type = MYSQL_TYPE_LONGLONG;
      params[i].buffer = &ids[i];
      params[i].is_unsigned = 1;
    }
    if ((!ids.empty() && mysql_stmt_bind_param(stmt, params.data())) || mysql_stmt_execute(stmt) ||
        mysql_stmt_bind_result(stmt, row.Binds())) {
      throw std::runtime_error(mysql_stmt_error(stmt));
    }
    int status;
    while ((status = mysql_stmt_fetch(stmt)) == 0) onRow();
    if (status == 1) throw std::runtime_error(mysql_stmt_error(stmt));
    mysql_stmt_free_result(stmt);
  }

  MYSQL* mysql_;
  MYSQL_STMT* teachers_;
  MYSQL_STMT* classes_;
  MYSQL_STMT* subjects_;
};

// ---- measuring ----------------------------------------------------------------------

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string peakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  }
  return "?";
}

template <typename Teachers>
void verify(const Teachers& teachers, const char* who) {
  if (teachers.size() != static_cast<std::size_t>(kTeachers)) {
    throw std::runtime_error(fmt::format("{}: {} teachers", who, teachers.size()));
  }
  for (const auto& teacher : teachers) {
    if (!teacher.Classes || teacher.Classes->size() != kPerTeacher || !teacher.Subjects ||
        teacher.Subjects->size() != kPerTeacher || teacher.Name.empty()) {
      throw std::runtime_error(fmt::format("{}: teacher {} incomplete", who, teacher.ID));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int loads = argc > 1 ? std::atoi(argv[1]) : 50;
  try {
    prepare();
    Direct direct;
    auto& db = orm::currDB;
    auto storeLoad = [&] {
      std::vector<orm::Teacher> teachers;
      check(db.Preload(&orm::Teacher::Classes).Preload(&orm::Teacher::Subjects).Find(teachers),
            "store load");
      return teachers;
    };
    verify(storeLoad(), "store");
    verify(direct.Load(), "direct");
    for (int i = 0; i < 3; ++i) {  // warm both paths: caches, statements, allocator
      storeLoad();
      direct.Load();
    }

    std::vector<double> storeMs, directMs;
    std::uint64_t statements = 0;
    for (int i = 0; i < loads; ++i) {
      auto start = Clock::now();
      auto sent = db.StatementsSent();
      auto teachers = storeLoad();
      statements += db.StatementsSent() - sent;
      auto middle = Clock::now();
      auto plain = direct.Load();
      auto end = Clock::now();
      storeMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
      directMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    }
    double s = median(storeMs), d = median(directMs);
    fmt::print("teachers per load:         {} (each with {} classes and {} subjects)\n", kTeachers,
               kPerTeacher, kPerTeacher);
    fmt::print("loads:                     {}\n", loads);
    fmt::print("store  median per load:    {:.2f} ms\n", s);
    fmt::print("direct median per load:    {:.2f} ms\n", d);
    fmt::print("ratio store/direct:        {:.2f}\n", s / d);
    fmt::print("statements per store load: {:.1f}\n", static_cast<double>(statements) / loads);
    fmt::print("peak memory (VmHWM):       {}\n", peakMemory());
  } catch (const std::exception& failure) {
    fmt::print(stderr, "store_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

/*
 * Bulk-writes teachers, classes, subjects and their link rows, and reads them back over one
 * connection with three prepared statements. The constructor fixes the length of the IN lists, so
 * the teacher count it gets must cover the rows Load will find. Load reads the teachers first,
 * binds their ids to the two link queries and attaches each returned row to its owner through a
 * map. Column positions in the SELECT texts, the Row kinds and the reading code must change
 * together.
 */
#include "support/teachers.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "config/settings.hpp"
#include "support/bench_database.hpp"
#include "support/direct_row.hpp"

namespace zeltra::bench {
namespace {

std::string password() {
  const char* value = std::getenv("ZELTRA_DB_PASSWORD");
  return value ? value : "";
}

}  // namespace

void SeedTeachers(const std::string& database, int teachers, int perTeacher) {
  int links = teachers * perTeacher;
  // seq_1_to_N is a table of MariaDB's Sequence engine, so one statement writes all rows. The link
  // rows further down assume ids running from 1, so the tables must be empty and their counters
  // new.
  Exec(database,
       fmt::format(
           "INSERT INTO teachers (created_at, updated_at, name, surname, username, password, "
           "email, telephone_number, hours, curr_hours, the_boss_id) SELECT NOW(), NOW(), "
           "CONCAT('Name', seq), CONCAT('Surname', seq), CONCAT('name', seq, '.surname', seq), "
           "'0123456789abcdef0123456789abcdef', CONCAT('name', seq, '.surname', seq, "
           "'@school.example.org'), '+39 012 345 6789', 18, 18, 0 FROM seq_1_to_{}",
           teachers));
  // The tables differ only in their last two columns. The first of these gets seq % teachers: with
  // 1,000 teachers, row 1000 gets 0 and row 1001 gets 1.
  for (const char* table : {"classes", "subjects"}) {
    std::string extra = std::string(table) == "classes" ? "coordinator_id, minuter_id"
                                                        : "department_id, teacher_id";
    Exec(database, fmt::format("INSERT INTO {0} (created_at, updated_at, name, {1}) SELECT NOW(), "
                               "NOW(), CONCAT('{0} ', seq), seq % {3}, 0 FROM seq_1_to_{2}",
                               table, extra, links, teachers));
  }
  // Hands out the classes in consecutive blocks. With 3 per teacher, seq 1 to 3 go to teacher 1, 4
  // to 6 to teacher 2, and 3000 to (2999 DIV 3) + 1 = 1000.
  Exec(database, fmt::format("INSERT INTO teacher_classes (teacher_id, class_id) SELECT "
                             "(seq - 1) DIV {0} + 1, seq FROM seq_1_to_{1}",
                             perTeacher, links));
  Exec(database, fmt::format("INSERT INTO teacher_subjects (teacher_id, subject_id) SELECT "
                             "(seq - 1) DIV {0} + 1, seq FROM seq_1_to_{1}",
                             perTeacher, links));
}

// Doubles from 1 until the count fits: 1000 gives 1024, 1025 gives 2048. Zero teachers still leave
// one placeholder, as an empty IN list is a syntax error.
DirectTeachers::DirectTeachers(const std::string& database, int teachers) : placeholders_(1) {
  while (placeholders_ < teachers) placeholders_ *= 2;
  mysql_ = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8");
  std::string host(config::kDBHost), user(config::kDBUser), pass = password();
  if (!mysql_real_connect(mysql_, host.c_str(), user.c_str(), pass.c_str(), database.c_str(),
                          config::kDBPort, nullptr, 0)) {
    throw std::runtime_error(mysql_error(mysql_));
  }
  // The texts the store sends: columns named with their tables, and one IN list
  // of a power of two placeholders, the last id repeated.
  auto columns = [](const char* table, std::initializer_list<const char*> names) {
    std::string list;
    for (const char* name : names) {
      if (!list.empty()) list += ", ";
      list += fmt::format("`{}`.`{}`", table, name);
    }
    return list;
  };
  teachersStmt_ =
      prepare("SELECT " +
              columns("teachers", {"id", "created_at", "updated_at", "deleted_at", "name",
                                   "surname", "username", "password", "email", "telephone_number",
                                   "hours", "curr_hours", "the_boss_id"}) +
              " FROM `teachers` WHERE `teachers`.`deleted_at` IS NULL");
  std::string in = "(?";
  for (int i = 1; i < placeholders_; ++i) in += ", ?";
  in += ")";
  // The owner's id is added as the eighth column, index 7, because a class row itself does not say
  // which teacher it was fetched for.
  classes_ = prepare(
      "SELECT " +
      columns("classes", {"id", "created_at", "updated_at", "deleted_at", "name", "coordinator_id",
                          "minuter_id"}) +
      ", `teacher_classes`.`teacher_id` FROM `classes` INNER JOIN `teacher_classes` ON "
      "`teacher_classes`.`class_id` = `classes`.`id` WHERE `classes`.`deleted_at` IS NULL AND "
      "`teacher_classes`.`teacher_id` IN " +
      in);
  // Two columns here are called teacher_id: index 6 is the subject's own, index 7 the link's, and
  // Load groups by the latter.
  subjects_ =
      prepare("SELECT " +
              columns("subjects", {"id", "created_at", "updated_at", "deleted_at", "name",
                                   "department_id", "teacher_id"}) +
              ", `teacher_subjects`.`teacher_id` FROM `subjects` INNER JOIN `teacher_subjects` ON "
              "`teacher_subjects`.`subject_id` = `subjects`.`id` WHERE `subjects`.`deleted_at` IS "
              "NULL AND `teacher_subjects`.`teacher_id` IN " +
              in);
}
DirectTeachers::~DirectTeachers() {
  for (auto* stmt : {teachersStmt_, classes_, subjects_}) mysql_stmt_close(stmt);
  mysql_close(mysql_);
}

std::vector<PlainTeacher> DirectTeachers::Load() {
  std::vector<PlainTeacher> teachers;
  Row t({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Text, Row::Text,
         Row::Text, Row::Text, Row::Text, Row::Integer, Row::Integer, Row::Integer});
  std::vector<long long> noIds;
  run(teachersStmt_, noIds, t, [&] {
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
  // The pointers stay valid because teachers no longer grows; filling the map inside the callback
  // above would leave them dangling when the vector reallocates.
  std::unordered_map<std::uint64_t, PlainTeacher*> byId;
  std::vector<long long> ids;
  for (auto& teacher : teachers) {
    byId[teacher.ID] = &teacher;
    ids.push_back(static_cast<long long>(teacher.ID));
  }
  // Every placeholder needs a value, so the last id is repeated: 1,000 teachers fill 1,024 places
  // with 24 extra copies, and repeats in an IN list return no row twice. With no teachers the list
  // is all zeros, and the lookup below drops whatever comes back.
  ids.resize(static_cast<std::size_t>(placeholders_), ids.empty() ? 0 : ids.back());
  Row c({Row::Integer, Row::DateTime, Row::DateTime, Row::DateTime, Row::Text, Row::Integer,
         Row::Integer, Row::Integer});
  run(classes_, ids, c, [&] {
    auto found = byId.find(c.U(7));
    if (found == byId.end()) return;
    auto& list = found->second->Classes;
    // Made at the first row, so a teacher without classes keeps a null list, not an empty one.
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

MYSQL_STMT* DirectTeachers::prepare(const std::string& sql) {
  return bench::Prepare(mysql_, sql);
}

template <typename F>
void DirectTeachers::run(MYSQL_STMT* stmt, std::vector<long long>& ids, Row& row, F&& onRow) {
  // Counted before running, so a failed statement is included; a complete Load adds three.
  ++statements_;
  bench::Run(stmt, ids, row, std::forward<F>(onRow));
}

}  // namespace zeltra::bench

// The workload overview and the teachers' export, in modes that run.sh combines with
// wrk and curl against the real server:
//
//   workload_bench seed               fills the build's database: 300 teachers, 60
//                                     classes (every third without a coordinator), 40
//                                     subjects, 2,000 activities (every tenth without
//                                     a teacher)
//   workload_bench floor SECONDS      16 threads, each on a connection of its own, run
//                                     the overview's four SELECTs as prepared
//                                     statements into plain structs, no sums, no HTML
//   workload_bench steps LOADS        the overview's steps in this process: median time
//                                     of the reads and sums and of the render, and the
//                                     statements per page, also for a small database
//   workload_bench seed-export ROWS   fills the build's database with ROWS teachers,
//                                     each linked to 3 classes and 3 subjects
//   workload_bench export ROUNDS      the teachers' export of that database in this
//                                     process: rows per second, bytes, statements per
//                                     export (also for 100 teachers), and the same three
//                                     SELECTs through Connector/C for reference
//
// Run from the repository root (templates/), with ZELTRA_DB_PASSWORD set.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/exports.hpp"
#include "api/workload.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/http/response_writer.hpp"
#include "renderer/html_renderer.hpp"
#include "support/bench_database.hpp"
#include "support/direct_row.hpp"
#include "support/load.hpp"
#include "support/plain_records.hpp"
#include "support/teachers.hpp"

using namespace zeltra;
using bench::Clock;

namespace {

constexpr int kTeachers = 300, kClasses = 60, kSubjects = 40, kActivities = 2000;
constexpr int kThreads = 16;
const std::string kDatabase(config::kDBName);
// Seeding drops the database it names, so the small comparison runs get one of their own and leave
// the main rows alone.
const std::string kSmallDatabase = kDatabase + "_small";

// Replaces the whole database, so whatever it held is lost. currDB is set before AutoMigrate,
// which takes no handle. The ids written below are computed, not looked up, and rely on rows
// numbered from 1.
void seed(const std::string& database, int teachers, int classes, int subjects, int activities) {
  orm::currDB = bench::FreshDatabase(database);
  orm::AutoMigrate().value();
  bench::Exec(database,
              fmt::format("INSERT INTO teachers (created_at, updated_at, name, surname, username, "
                          "password, email, telephone_number, hours, curr_hours, the_boss_id) "
                          "SELECT NOW(), NOW(), CONCAT('Name', seq), CONCAT('Surname', seq), "
                          "CONCAT('name', seq, '.surname', seq), "
                          "'0123456789abcdef0123456789abcdef', CONCAT('name', seq, '.surname', "
                          "seq, '@school.example.org'), '+39 012 345 6789', 18, 0, 0 "
                          "FROM seq_1_to_{}",
                          teachers));
  // seq starts at 0 here. The name joins 1 + seq % 5 with a letter that moves on every five rows:
  // 0 gives 1A, 5 gives 1B, 59 gives 5L. Every third row, from 0 on, gets coordinator 0, which
  // stands for none; row 1 gets teacher 2.
  bench::Exec(database, fmt::format("INSERT INTO classes (created_at, updated_at, name, "
                                    "coordinator_id, minuter_id) SELECT NOW(), NOW(), "
                                    "CONCAT(1 + seq % 5, CHAR(65 + seq DIV 5)), "
                                    "IF(seq % 3 = 0, 0, 1 + seq % {}), 0 FROM seq_0_to_{}",
                                    teachers, classes - 1));
  bench::Exec(database, fmt::format("INSERT INTO subjects (created_at, updated_at, name, "
                                    "department_id, teacher_id) SELECT NOW(), NOW(), "
                                    "CONCAT('Subject ', seq), 0, 0 FROM seq_1_to_{}",
                                    subjects));
  // Spreads the activities by remainders. With 300 teachers, 60 classes and 40 subjects, seq 301
  // gets class 2, teacher 2, subject 22 and 2 hours; seq 310 gets teacher 0. As 300 is a multiple
  // of 10, teachers 1, 11, 21 and so on get no activity, and the COALESCE below turns their null
  // sum into 0.
  bench::Exec(database,
              fmt::format("INSERT INTO activities (created_at, updated_at, name, class_id, "
                          "teacher_id, subject_id, hours) SELECT NOW(), NOW(), "
                          "CONCAT('Activity ', seq), 1 + seq % {0}, "
                          "IF(seq % 10 = 0, 0, 1 + seq % {1}), 1 + seq % {2}, 1 + seq % 6 "
                          "FROM seq_0_to_{3}",
                          classes, teachers, subjects, activities - 1));
  // The current hours the bookkeeping would keep.
  bench::Exec(database,
              "UPDATE teachers t SET curr_hours = (SELECT COALESCE(SUM(hours), 0) "
              "FROM activities a WHERE a.teacher_id = t.id)");
}

// ---- the floor: the overview's statements through Connector/C -----------------------

using bench::PlainClass;
using bench::PlainRecord;
using bench::PlainSubject;
using bench::PlainTeacher;
struct PlainActivity : PlainRecord {
  std::string Name;
  std::uint64_t ClassID = 0, TeacherID = 0, SubjectID = 0;
  std::int64_t Hours = 0;
};
struct PlainWorkload {
  std::vector<PlainTeacher> teachers;
  std::vector<PlainClass> classes;
  std::vector<PlainSubject> subjects;
  std::vector<PlainActivity> activities;
};

// Lists the columns in the given order, which the readers depend on since they fetch by position.
// Argument {0} is the table and {1} the list: columns id and name of classes become classes.id,
// classes.name, with each part in backticks. Soft-deleted rows are left out.
std::string selectAll(const char* table, std::initializer_list<const char*> names) {
  std::string list;
  for (const char* name : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`.`{}`", table, name);
  }
  return fmt::format("SELECT {1} FROM `{0}` WHERE `{0}`.`deleted_at` IS NULL", table, list);
}

// One connection of its own, with the four whole-table reads the store sends.
class DirectWorkload {
 public:
  // Connecting and preparing happen once here, so Load only executes and fetches. The column lists
  // must keep the order of TeacherRow, ClassRow, SubjectRow and the kinds written out in Load.
  explicit DirectWorkload(const std::string& database) {
    mysql_ = bench::Connect(database, "utf8");
    teachers_ = bench::Prepare(
        mysql_, selectAll("teachers", {"id", "created_at", "updated_at", "deleted_at", "name",
                                       "surname", "username", "password", "email",
                                       "telephone_number", "hours", "curr_hours", "the_boss_id"}));
    classes_ =
        bench::Prepare(mysql_, selectAll("classes", {"id", "created_at", "updated_at", "deleted_at",
                                                     "name", "coordinator_id", "minuter_id"}));
    subjects_ = bench::Prepare(
        mysql_, selectAll("subjects", {"id", "created_at", "updated_at", "deleted_at", "name",
                                       "department_id", "teacher_id"}));
    activities_ = bench::Prepare(
        mysql_, selectAll("activities", {"id", "created_at", "updated_at", "deleted_at", "name",
                                         "class_id", "teacher_id", "subject_id", "hours"}));
  }
  ~DirectWorkload() {
    for (auto* stmt : {teachers_, classes_, subjects_, activities_}) mysql_stmt_close(stmt);
    mysql_close(mysql_);
  }
  DirectWorkload(const DirectWorkload&) = delete;
  DirectWorkload& operator=(const DirectWorkload&) = delete;

  // Results are fetched unbuffered over the one connection, so Run has to reach the end of one
  // before the next can start. A Row is a single set of buffers overwritten by every fetch, hence
  // the copy into a new record in each callback.
  PlainWorkload Load() {
    using K = bench::Row;
    PlainWorkload w;
    std::vector<long long> none;
    K t = bench::TeacherRow();
    bench::Run(teachers_, none, t, [&] { bench::ReadTeacher(w.teachers.emplace_back(), t); });
    K c = bench::ClassRow();
    bench::Run(classes_, none, c, [&] { bench::ReadClass(w.classes.emplace_back(), c); });
    K s = bench::SubjectRow();
    bench::Run(subjects_, none, s, [&] { bench::ReadSubject(w.subjects.emplace_back(), s); });
    K a({K::Integer, K::DateTime, K::DateTime, K::DateTime, K::Text, K::Integer, K::Integer,
         K::Integer, K::Integer});
    bench::Run(activities_, none, a, [&] {
      PlainActivity& r = w.activities.emplace_back();
      bench::ReadHeader(r, a);
      r.Name = a.S(4);
      r.ClassID = a.U(5);
      r.TeacherID = a.U(6);
      r.SubjectID = a.U(7);
      r.Hours = a.I(8);
    });
    return w;
  }

 private:
  MYSQL* mysql_;
  MYSQL_STMT *teachers_, *classes_, *subjects_, *activities_;
};

// Needs the rows of the seed mode. InThreads calls the outer lambda once in each thread, so no
// connection is shared between threads, and connecting counts towards the measured time.
void floor(int seconds) {
  double rate = bench::InThreads(kThreads, seconds, [] {
                  // std::function needs a copyable callable, and DirectWorkload cannot be copied,
                  // so the lambda holds it through a shared pointer; the last copy to go closes
                  // the connection.
                  auto direct = std::make_shared<DirectWorkload>(kDatabase);
                  return [direct] {
                    // An empty or differently seeded database would give a meaningless rate, so a
                    // wrong count ends the run. After seed-export, which fills the same database
                    // without activities, the floor fails here.
                    if (direct->Load().activities.size() != static_cast<std::size_t>(kActivities)) {
                      throw std::runtime_error("the floor read too few activities");
                    }
                  };
                }).PerSecond();
  fmt::print("floor: {:.1f} loads/s ({} threads)\n", rate, kThreads);
}

// Render takes no renderer argument, so this must come before the first render. The relative path
// is resolved against the working directory.
void useTemplates() {
  auto loaded = renderer::NewHTMLRenderer("templates/", 0);
  if (!loaded) throw std::runtime_error(loaded.error().message);
  renderer::Use(loaded.value());
}

std::size_t render(const api::WorkloadPage& page) {
  http::ResponseWriter w;
  if (auto rendered = renderer::Render(w, "base", "workload", page); !rendered) {
    throw std::runtime_error(rendered.error().message);
  }
  return w.Body().size();
}

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Expects the database filled by the seed mode. Whole pages are timed first, then the four reads
// alone, so the difference between the two medians approximates the cost of the sums.
void steps(int loads) {
  useTemplates();
  orm::currDB = bench::Open(kDatabase);
  const store::DB& db = orm::currDB;
  std::vector<double> loadMs, renderMs;
  std::size_t bytes = 0;
  for (int i = 0; i < loads + 3; ++i) {
    auto t0 = Clock::now();
    api::WorkloadPage page = api::LoadWorkloadPage(db);
    auto t1 = Clock::now();
    bytes = render(page);
    auto t2 = Clock::now();
    if (page.Teachers.size() != static_cast<std::size_t>(kTeachers)) {
      throw std::runtime_error(fmt::format("{} teachers", page.Teachers.size()));
    }
    if (i < 3) continue;  // warm-up: statement caches, allocator
    loadMs.push_back(ms(t0, t1));
    renderMs.push_back(ms(t1, t2));
  }
  // The four reads alone, through the store and through Connector/C.
  std::vector<double> readMs, directMs;
  DirectWorkload direct(kDatabase);
  for (int i = 0; i < loads + 3; ++i) {
    std::vector<orm::Teacher> teachers;
    std::vector<orm::Class> classes;
    std::vector<orm::Subject> subjects;
    std::vector<orm::Activity> activities;
    auto t0 = Clock::now();
    // The braced list is built in full, left to right, before the loop body starts, so all four
    // reads are issued even if the first one fails, and the errors are looked at afterwards.
    for (auto outcome :
         {db.Find(teachers), db.Find(classes), db.Find(subjects), db.Find(activities)}) {
      if (auto error = outcome.Err()) throw std::runtime_error(error->message);
    }
    auto t1 = Clock::now();
    (void)direct.Load();
    auto t2 = Clock::now();
    if (i < 3) continue;
    readMs.push_back(ms(t0, t1));
    directMs.push_back(ms(t1, t2));
  }
  fmt::print("one overview, median of {} (in this process, no HTTP):\n", loads);
  fmt::print("  reads and sums: {:.2f} ms\n", bench::Median(loadMs));
  fmt::print("  of which the four reads: {:.2f} ms; the same through Connector/C: {:.2f} ms\n",
             bench::Median(readMs), bench::Median(directMs));
  fmt::print("  render:         {:.2f} ms ({} bytes of HTML)\n", bench::Median(renderMs), bytes);
  // One page's statements are the difference of the handle's counter before and after it.
  auto statements = [](const store::DB& on) {
    auto before = on.StatementsSent();
    (void)render(api::LoadWorkloadPage(on));
    return on.StatementsSent() - before;
  };
  // Has to come before seed: db refers to currDB, which seed points at the small database.
  auto many = statements(db);
  seed(kSmallDatabase, 3, 2, 2, 5);
  store::DB small = bench::Open(kSmallDatabase);
  // Equal counts mean that the number of statements does not grow with the rows, as it would with
  // a query per teacher or activity.
  fmt::print("statements per overview: {} with {} teachers and {} activities, {} with 3 and 5\n",
             many, kTeachers, kActivities, statements(small));
}

void seedExport(const std::string& database, int rows) {
  orm::currDB = bench::FreshDatabase(database);
  orm::AutoMigrate().value();
  bench::SeedTeachers(database, rows, 3);
}

// Expects the rows written by seed-export, and takes their number from the database because that
// mode accepts any size.
void exportTeachers(int rounds) {
  orm::currDB = bench::Open(kDatabase);
  const store::DB& db = orm::currDB;
  std::int64_t rows = 0;
  if (auto error = db.Count<orm::Teacher>(rows).Err()) throw std::runtime_error(error->message);
  std::vector<double> exportMs, directMs;
  std::size_t bytes = 0;
  std::uint64_t statements = 0;
  // The counted rows set the length of its IN lists: 10,000 teachers make 16,384 placeholders.
  bench::DirectTeachers direct(kDatabase, static_cast<int>(rows));
  for (int i = 0; i < rounds + 1; ++i) {
    std::string out;
    auto before = db.StatementsSent();
    auto t0 = Clock::now();
    api::WriteTeachersCSV(db, out);
    auto t1 = Clock::now();
    statements = db.StatementsSent() - before;
    bytes = out.size();
    auto loaded = direct.Load();
    auto t2 = Clock::now();
    if (loaded.size() != static_cast<std::size_t>(rows)) throw std::runtime_error("direct load");
    if (i == 0) continue;  // warm-up
    exportMs.push_back(ms(t0, t1));
    directMs.push_back(ms(t1, t2));
  }
  // The median is in milliseconds, so it is divided by 1,000 for the rate: 10,000 rows in 250 ms
  // are 40,000 rows/s.
  double median = bench::Median(exportMs);
  fmt::print("teachers' export of {} teachers, median of {} (in this process, no HTTP):\n", rows,
             rounds);
  fmt::print("  {:.1f} ms, {:.0f} rows/s, {} bytes, {} statements per export\n", median,
             rows / (median / 1000), bytes, statements);
  fmt::print("  the same three SELECTs through Connector/C into plain structs: {:.1f} ms\n",
             bench::Median(directMs));
  // From here db refers to the small database, because seedExport reassigns currDB. The figures of
  // the large export were saved before, and the small one is counted on its own handle.
  seedExport(kSmallDatabase, 100);
  store::DB small = bench::Open(kSmallDatabase);
  std::string out;
  auto before = small.StatementsSent();
  api::WriteTeachersCSV(small, out);
  fmt::print("statements per export: {} with {} teachers, {} with 100\n", statements, rows,
             small.StatementsSent() - before);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // atoi gives 0 for text that is not a number, and 0 or less makes the modes that take a number
  // fall back to their defaults: floor abc runs for 10 seconds.
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  try {
    if (mode == "seed") {
      seed(kDatabase, kTeachers, kClasses, kSubjects, kActivities);
    } else if (mode == "floor") {
      floor(n > 0 ? n : 10);
    } else if (mode == "steps") {
      steps(n > 0 ? n : 50);
    } else if (mode == "seed-export") {
      seedExport(kDatabase, n > 0 ? n : 10000);
    } else if (mode == "export") {
      exportTeachers(n > 0 ? n : 10);
    } else {
      fmt::print(stderr,
                 "usage: {} seed | floor SECONDS | steps LOADS | seed-export ROWS | "
                 "export ROUNDS\n",
                 argv[0]);
      return 2;
    }
  } catch (const std::exception& failure) {
    fmt::print(stderr, "workload_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

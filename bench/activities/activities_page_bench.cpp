// The activity list and the dashboard, in modes that run.sh combines with wrk against
// the real server:
//
//   activities_page_bench seed             fills the build's database: 300 teachers,
//                                          60 classes, 40 subjects, 2,000 activities
//   activities_page_bench floor SECONDS    16 threads, each on a connection of its own,
//                                          run the list's four SELECTs as prepared
//                                          statements into plain structs, no HTML
//   activities_page_bench steps LOADS      the list's steps in this process: median time
//                                          in the store and the render, and statements
//                                          per page, also for a database of 20 activities
//   activities_page_bench dashboard SECONDS
//                                          the dashboard's data and render in 16 threads
//                                          in this process, with the counts taken in the
//                                          store and with every record loaded instead
//
// Run from the repository root (templates/), with ZELTRA_DB_PASSWORD set.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/activities.hpp"
#include "api/dashboard.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/http/response_writer.hpp"
#include "renderer/html_renderer.hpp"
#include "support/bench_database.hpp"
#include "support/direct_row.hpp"
#include "support/load.hpp"
#include "support/plain_records.hpp"

using namespace zeltra;
using bench::Clock;

namespace {

constexpr int kTeachers = 300, kClasses = 60, kSubjects = 40, kActivities = 2000;
constexpr int kThreads = 16;
constexpr int kSmallActivities = 20;
const std::string kDatabase(config::kDBName);
const std::string kSmallDatabase = kDatabase + "_small";

void seed(const std::string& database, int activities) {
  orm::currDB = bench::FreshDatabase(database);
  orm::AutoMigrate().value();
  bench::Exec(database,
              fmt::format("INSERT INTO teachers (created_at, updated_at, name, surname, username, "
                          "password, email, telephone_number, hours, curr_hours, the_boss_id) "
                          "SELECT NOW(), NOW(), CONCAT('Name', seq), CONCAT('Surname', seq), "
                          "CONCAT('name', seq, '.surname', seq), "
                          "'0123456789abcdef0123456789abcdef', CONCAT('name', seq, '.surname', "
                          "seq, '@school.example.org'), '+39 012 345 6789', 18, 18, 0 "
                          "FROM seq_1_to_{}",
                          kTeachers));
  bench::Exec(database, fmt::format("INSERT INTO classes (created_at, updated_at, name, "
                                    "coordinator_id, minuter_id) SELECT NOW(), NOW(), "
                                    "CONCAT(1 + seq % 5, CHAR(65 + seq DIV 5)), 0, 0 "
                                    "FROM seq_0_to_{}",
                                    kClasses - 1));
  bench::Exec(database, fmt::format("INSERT INTO subjects (created_at, updated_at, name, "
                                    "department_id, teacher_id) SELECT NOW(), NOW(), "
                                    "CONCAT('Subject ', seq), 0, 0 FROM seq_1_to_{}",
                                    kSubjects));
  bench::Exec(database,
              fmt::format("INSERT INTO activities (created_at, updated_at, name, class_id, "
                          "teacher_id, subject_id, hours) SELECT NOW(), NOW(), "
                          "CONCAT('Activity ', seq), 1 + seq % {0}, 1 + seq % {1}, "
                          "1 + seq % {2}, 1 + seq % 6 FROM seq_0_to_{3}",
                          kClasses, kTeachers, kSubjects, activities - 1));
}

// ---- the floor: the list's statements through Connector/C ---------------------------

using bench::PlainClass;
using bench::PlainRecord;
using bench::PlainSubject;
using bench::PlainTeacher;
struct PlainActivity : PlainRecord {
  std::string Name;
  PlainClass Class;
  PlainTeacher Teacher;
  PlainSubject Subject;
  std::uint64_t ClassID = 0, TeacherID = 0, SubjectID = 0;
  std::int64_t Hours = 0;
};

std::string columns(const char* table, std::initializer_list<const char*> names) {
  std::string list;
  for (const char* name : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`.`{}`", table, name);
  }
  return list;
}

int powerOfTwo(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

std::string inList(int placeholders) {
  std::string in = "(?";
  for (int i = 1; i < placeholders; ++i) in += ", ?";
  return in + ")";
}

// One connection of its own, with the statements the store sends for the list: the
// activities, then their subjects, teachers and classes by IN lists of a power of two
// placeholders (the last id repeated).
class DirectActivities {
 public:
  explicit DirectActivities(const std::string& database) {
    mysql_ = bench::Connect(database, "utf8");
    activities_ =
        prepare("SELECT " +
                columns("activities", {"id", "created_at", "updated_at", "deleted_at", "name",
                                       "class_id", "teacher_id", "subject_id", "hours"}) +
                " FROM `activities` WHERE `activities`.`deleted_at` IS NULL");
    auto byId = [&](const char* table, std::initializer_list<const char*> names, int ids) {
      return prepare("SELECT " + columns(table, names) + " FROM `" + table + "` WHERE `" + table +
                     "`.`deleted_at` IS NULL AND `" + table + "`.`id` IN " +
                     inList(powerOfTwo(ids)));
    };
    subjects_ = byId(
        "subjects",
        {"id", "created_at", "updated_at", "deleted_at", "name", "department_id", "teacher_id"},
        kSubjects);
    teachers_ =
        byId("teachers",
             {"id", "created_at", "updated_at", "deleted_at", "name", "surname", "username",
              "password", "email", "telephone_number", "hours", "curr_hours", "the_boss_id"},
             kTeachers);
    classes_ = byId(
        "classes",
        {"id", "created_at", "updated_at", "deleted_at", "name", "coordinator_id", "minuter_id"},
        kClasses);
  }
  ~DirectActivities() {
    for (auto* stmt : {activities_, subjects_, teachers_, classes_}) mysql_stmt_close(stmt);
    mysql_close(mysql_);
  }
  DirectActivities(const DirectActivities&) = delete;
  DirectActivities& operator=(const DirectActivities&) = delete;

  std::vector<PlainActivity> Load() {
    using K = bench::Row;
    std::vector<PlainActivity> list;
    K a({K::Integer, K::DateTime, K::DateTime, K::DateTime, K::Text, K::Integer, K::Integer,
         K::Integer, K::Integer});
    std::vector<long long> none;
    run(activities_, none, a, [&] {
      PlainActivity& r = list.emplace_back();
      bench::ReadHeader(r, a);
      r.Name = a.S(4);
      r.ClassID = a.U(5);
      r.TeacherID = a.U(6);
      r.SubjectID = a.U(7);
      r.Hours = a.I(8);
    });
    // Each relation: the owners' distinct keys, then every owner gets its row.
    auto related = [&](MYSQL_STMT* stmt, auto key, auto field, K& row, auto read) {
      std::unordered_map<std::uint64_t, std::vector<PlainActivity*>> owners;
      std::vector<long long> ids;
      for (auto& r : list) {
        if (r.*key == 0) continue;
        auto& at = owners[r.*key];
        if (at.empty()) ids.push_back(static_cast<long long>(r.*key));
        at.push_back(&r);
      }
      std::sort(ids.begin(), ids.end());
      ids.resize(static_cast<std::size_t>(powerOfTwo(static_cast<int>(ids.size()))), ids.back());
      run(stmt, ids, row, [&] {
        auto found = owners.find(row.U(0));
        if (found == owners.end()) return;
        for (PlainActivity* owner : found->second) read(owner->*field, row);
      });
    };
    K s = bench::SubjectRow();
    related(subjects_, &PlainActivity::SubjectID, &PlainActivity::Subject, s, bench::ReadSubject);
    K t = bench::TeacherRow();
    related(teachers_, &PlainActivity::TeacherID, &PlainActivity::Teacher, t, bench::ReadTeacher);
    K c = bench::ClassRow();
    related(classes_, &PlainActivity::ClassID, &PlainActivity::Class, c, bench::ReadClass);
    return list;
  }

 private:
  MYSQL_STMT* prepare(const std::string& sql) { return bench::Prepare(mysql_, sql); }
  template <typename F>
  void run(MYSQL_STMT* stmt, std::vector<long long>& ids, bench::Row& row, F&& onRow) {
    bench::Run(stmt, ids, row, std::forward<F>(onRow));
  }

  MYSQL* mysql_;
  MYSQL_STMT *activities_, *subjects_, *teachers_, *classes_;
};

// Runs `load` in kThreads threads for `seconds`; loads per second.
double inThreads(int seconds, const std::function<std::function<void()>()>& makeLoad) {
  return bench::InThreads(kThreads, seconds, makeLoad).PerSecond();
}

void floor(int seconds) {
  double rate = inThreads(seconds, [] {
    auto direct = std::make_shared<DirectActivities>(kDatabase);
    return [direct] {
      if (direct->Load().size() != static_cast<std::size_t>(kActivities)) {
        throw std::runtime_error("the floor read too few activities");
      }
    };
  });
  fmt::print("floor: {:.1f} loads/s ({} threads)\n", rate, kThreads);
}

void useTemplates() {
  auto loaded = renderer::NewHTMLRenderer("templates/", 0);
  if (!loaded) throw std::runtime_error(loaded.error().message);
  renderer::Use(loaded.value());
}

template <class Page>
std::size_t render(const char* name, const Page& page) {
  http::ResponseWriter w;
  if (auto rendered = renderer::Render(w, "base", name, page); !rendered) {
    throw std::runtime_error(rendered.error().message);
  }
  return w.Body().size();
}

void steps(int loads) {
  useTemplates();
  orm::currDB = bench::Open(kDatabase);
  const store::DB& db = orm::currDB;
  std::vector<double> storeMs, renderMs;
  std::size_t bytes = 0;
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  for (int i = 0; i < loads + 3; ++i) {
    auto t0 = Clock::now();
    api::ActivitiesPage page = api::LoadActivitiesPage(db);
    auto t1 = Clock::now();
    bytes = render("activities", page);
    auto t2 = Clock::now();
    if (page.Activities.size() != static_cast<std::size_t>(kActivities)) {
      throw std::runtime_error(fmt::format("{} activities", page.Activities.size()));
    }
    if (i < 3) continue;  // warm-up: statement caches, allocator
    storeMs.push_back(ms(t0, t1));
    renderMs.push_back(ms(t1, t2));
  }
  fmt::print("one list page, median of {} (in this process, no HTTP):\n", loads);
  fmt::print("  store:  {:.2f} ms\n", bench::Median(storeMs));
  fmt::print("  render: {:.2f} ms ({} bytes of HTML)\n", bench::Median(renderMs), bytes);
  auto statements = [](const store::DB& on) {
    auto before = on.StatementsSent();
    api::ActivitiesPage page = api::LoadActivitiesPage(on);
    (void)render("activities", page);
    return on.StatementsSent() - before;
  };
  auto many = statements(db);
  seed(kSmallDatabase, kSmallActivities);
  store::DB small = bench::Open(kSmallDatabase);
  fmt::print("statements per list page: {} with {} activities, {} with {}\n", many, kActivities,
             statements(small), kSmallActivities);
}

// The dashboard's counts as the handler takes them, or by loading every record.
api::Counts loadedCounts(const store::DB& db) {
  std::vector<orm::Teacher> teachers;
  std::vector<orm::Class> classes;
  std::vector<orm::Activity> activities;
  std::vector<orm::Subject> subjects;
  for (auto outcome :
       {db.Find(teachers), db.Find(classes), db.Find(activities), db.Find(subjects)}) {
    if (auto error = outcome.Err()) throw std::runtime_error(error->message);
  }
  return {static_cast<std::int64_t>(teachers.size()), static_cast<std::int64_t>(subjects.size()),
          static_cast<std::int64_t>(classes.size()), static_cast<std::int64_t>(activities.size())};
}

void dashboard(int seconds) {
  useTemplates();
  orm::currDB = bench::Open(kDatabase);
  const store::DB& db = orm::currDB;
  struct Way {
    const char* name;
    api::Counts (*counts)(const store::DB&);
  };
  for (const Way& way :
       {Way{"counts in the store", &api::CountRecords}, Way{"records loaded", &loadedCounts}}) {
    auto page = [&db, &way] {
      api::DashboardPage p;
      if (auto error = db.Preload(&orm::Issue::Teacher).Find(p.Issues).Err()) {
        throw std::runtime_error(error->message);
      }
      api::Counts c = way.counts(db);
      p.NumOfTeachers = c.teachers;
      p.NumOfSubjects = c.subjects;
      p.NumOfClasses = c.classes;
      p.NumOfActivities = c.activities;
      if (c.activities != kActivities) throw std::runtime_error("wrong count");
      (void)render("dashboard", p);
    };
    page();
    auto before = db.StatementsSent();
    page();
    auto statements = db.StatementsSent() - before;
    double rate = inThreads(seconds, [&] { return std::function<void()>(page); });
    fmt::print(
        "dashboard, {}: {:.1f} pages/s ({} threads, in this process), {} statements per page\n",
        way.name, rate, kThreads, statements);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  try {
    if (mode == "seed") {
      seed(kDatabase, kActivities);
    } else if (mode == "floor") {
      floor(n > 0 ? n : 10);
    } else if (mode == "steps") {
      steps(n > 0 ? n : 50);
    } else if (mode == "dashboard") {
      dashboard(n > 0 ? n : 5);
    } else {
      fmt::print(stderr, "usage: {} seed | floor SECONDS | steps LOADS | dashboard SECONDS\n",
                 argv[0]);
      return 2;
    }
  } catch (const std::exception& failure) {
    fmt::print(stderr, "activities_page_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

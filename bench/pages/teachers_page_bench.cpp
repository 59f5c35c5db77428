// The teacher list page, in three modes that run.sh combines with wrk against the
// real server:
//
//   teachers_page_bench seed             fills the build's database: 1,000 teachers,
//                                        3 classes and 3 subjects linked to each
//   teachers_page_bench floor SECONDS    16 threads, each on a connection of its own,
//                                        run the page's SELECTs as prepared statements
//                                        into plain structs, no HTML: loads per second
//   teachers_page_bench steps LOADS      the page's steps in this process: median
//                                        time in the store, the sort and the render,
//                                        and the statements per page, also for a
//                                        database of 10 teachers
//
// Run from the repository root (templates/), with ZELTRA_DB_PASSWORD set.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/teachers.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/http/response_writer.hpp"
#include "renderer/html_renderer.hpp"
#include "support/bench_database.hpp"
#include "support/load.hpp"
#include "support/teachers.hpp"

using namespace zeltra;
using bench::Clock;

namespace {

constexpr int kTeachers = 1000;
constexpr int kPerTeacher = 3;
constexpr int kFloorThreads = 16;
constexpr int kSmallTeachers = 10;
const std::string kDatabase(config::kDBName);
const std::string kSmallDatabase = kDatabase + "_small";

void seed(const std::string& database, int teachers) {
  orm::currDB = bench::FreshDatabase(database);
  orm::AutoMigrate().value();
  bench::SeedTeachers(database, teachers, kPerTeacher);
}

void floor(int seconds) {
  auto run = bench::InThreads(kFloorThreads, seconds, [] {
    auto direct = std::make_shared<bench::DirectTeachers>(kDatabase, kTeachers);
    return [direct] {
      if (direct->Load().size() != static_cast<std::size_t>(kTeachers)) {
        throw std::runtime_error("floor: too few teachers read");
      }
    };
  });
  fmt::print("floor: {:.1f} loads/s ({} threads, {} loads in {:.1f} s)\n", run.PerSecond(),
             kFloorThreads, run.loads, run.seconds);
}

// Statements one page sends to the database of `db`.
std::uint64_t statementsPerPage(const store::DB& db) {
  auto before = db.StatementsSent();
  api::TeachersPage page = api::LoadTeachersPage(db);
  return db.StatementsSent() - before;
}

void steps(int loads) {
  auto loaded = renderer::NewHTMLRenderer("templates/", 0);
  if (!loaded) throw std::runtime_error(loaded.error().message);
  renderer::Use(loaded.value());
  orm::currDB = bench::Open(kDatabase);
  // The page's own template methods read through currDB, so it is the one measured.
  const store::DB& db = orm::currDB;
  std::vector<double> storeMs, sortMs, renderMs;
  std::size_t bytes = 0;
  for (int i = 0; i < loads + 3; ++i) {
    auto t0 = Clock::now();
    api::TeachersPage page = api::LoadTeachersPage(db);
    auto t1 = Clock::now();
    api::SortTeachersPage(page);
    auto t2 = Clock::now();
    http::ResponseWriter w;
    if (auto rendered = renderer::Render(w, "base", "teachers", page); !rendered) {
      throw std::runtime_error(rendered.error().message);
    }
    auto t3 = Clock::now();
    if (page.Teachers.size() != static_cast<std::size_t>(kTeachers)) {
      throw std::runtime_error(fmt::format("{} teachers", page.Teachers.size()));
    }
    bytes = w.Body().size();
    if (i < 3) continue;  // warm-up: statement caches, allocator
    auto ms = [](auto a, auto b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    storeMs.push_back(ms(t0, t1));
    sortMs.push_back(ms(t1, t2));
    renderMs.push_back(ms(t2, t3));
  }
  fmt::print("one page, median of {} (in this process, no HTTP):\n", loads);
  fmt::print("  store:  {:.2f} ms\n", bench::Median(storeMs));
  fmt::print("  sort:   {:.2f} ms\n", bench::Median(sortMs));
  fmt::print("  render: {:.2f} ms ({} bytes of HTML)\n", bench::Median(renderMs), bytes);

  // The whole page, template method calls included, sends as many statements as the load.
  auto before = db.StatementsSent();
  {
    api::TeachersPage page = api::LoadTeachersPage(db);
    http::ResponseWriter w;
    (void)renderer::Render(w, "base", "teachers", page);  // checked in the loop above
  }
  std::uint64_t whole = db.StatementsSent() - before;
  seed(kSmallDatabase, kSmallTeachers);
  store::DB small = bench::Open(kSmallDatabase);
  fmt::print("statements per page: {} with {} teachers (render included: {}), {} with {}\n",
             statementsPerPage(db), kTeachers, whole, statementsPerPage(small), kSmallTeachers);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  try {
    if (mode == "seed") {
      seed(kDatabase, kTeachers);
    } else if (mode == "floor") {
      floor(n > 0 ? n : 10);
    } else if (mode == "steps") {
      steps(n > 0 ? n : 50);
    } else {
      fmt::print(stderr, "usage: {} seed | floor SECONDS | steps LOADS\n", argv[0]);
      return 2;
    }
  } catch (const std::exception& failure) {
    fmt::print(stderr, "teachers_page_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

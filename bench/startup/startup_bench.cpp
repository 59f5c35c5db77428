// Start-up's database half: opening the pool and migrating, on an empty database
// and on one that holds 10,000 teachers (each linked to 3 classes and 3 subjects).
// Two modes, which run.sh combines with the real server:
//
//   startup_bench [rounds]          in this process, on the database
//                                   zeltra_startup_bench: per case the median time of
//                                   PrepareDatabase and of the migration alone, and the
//                                   statements each sent (default 10 rounds)
//   startup_bench prepare CASE      leaves the build's database as the case has it
//                                   before start-up: "empty" or "teachers"
//
// Run with ZELTRA_DB_PASSWORD set.
#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/log/log.hpp"
#include "startup/startup.hpp"
#include "support/bench_database.hpp"
#include "support/load.hpp"
#include "support/teachers.hpp"

using namespace zeltra;
using bench::Clock;

namespace {

constexpr const char* kDatabase = "zeltra_startup_bench";
constexpr int kTeachers = 10000;
constexpr int kPerTeacher = 3;

struct Case {
  const char* name;
  int teachers;  // < 0: an empty database, no tables
};
constexpr Case kCases[] = {{"empty", -1}, {"teachers", kTeachers}};

const Case& caseNamed(const std::string& name) {
  for (const Case& c : kCases) {
    if (name == c.name) return c;
  }
  throw std::runtime_error("no case " + name + " (empty, teachers)");
}

// The database as the case has it before start-up; migrated and filled for the
// teachers, whose start finds the schema complete.
void prepare(const std::string& database, const Case& c) {
  orm::currDB = bench::FreshDatabase(database);
  if (c.teachers >= 0) {
    orm::AutoMigrate().value();
    bench::SeedTeachers(database, c.teachers, kPerTeacher);
  }
  orm::currDB = store::DB();
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Measured {
  double ms = 0;
  std::uint64_t statements = 0;
};

// One start-up's database half, as the server does it, on a pool of its own.
Measured startOnce() {
  startup::Options options{.dataSource = bench::DataSource(kDatabase),
                           .AutoMigrateOnBoot = true,
                           .RegenerateOnBoot = false};
  auto start = Clock::now();
  if (!startup::PrepareDatabase(options)) throw std::runtime_error("start-up failed");
  Measured measured{.ms = msSince(start), .statements = orm::currDB.StatementsSent()};
  orm::currDB = store::DB();
  return measured;
}

// The migration by itself, on a pool that is open and has answered.
Measured migrateOnce() {
  orm::currDB = bench::Open(kDatabase);
  auto sent = orm::currDB.StatementsSent();
  auto start = Clock::now();
  orm::AutoMigrate().value();
  Measured measured{.ms = msSince(start), .statements = orm::currDB.StatementsSent() - sent};
  orm::currDB = store::DB();
  return measured;
}

void inProcess(int rounds) {
  fmt::print("start-up's database half (PrepareDatabase: open the pool, migrate), {} rounds\n",
             rounds);
  for (const Case& c : kCases) {
    bool empty = c.teachers < 0;
    std::vector<double> prepareMs, migrateMs;
    Measured started, migrated;
    if (!empty) prepare(kDatabase, c);
    for (int round = 0; round < rounds; ++round) {
      if (empty) prepare(kDatabase, c);
      started = startOnce();
      prepareMs.push_back(started.ms);
      if (empty) prepare(kDatabase, c);
      migrated = migrateOnce();
      migrateMs.push_back(migrated.ms);
    }
    std::string label =
        empty ? "empty database" : fmt::format("{} teachers, schema complete", c.teachers);
    fmt::print("{:<32} PrepareDatabase median {:7.1f} ms, {:3} statements\n", label,
               bench::Median(prepareMs), started.statements);
    fmt::print("{:<32} migration alone median {:7.1f} ms, {:3} statements\n", "",
               bench::Median(migrateMs), migrated.statements);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "Automigrating..." on every round would drown the figures.
  log::UseProcessSink(std::make_shared<spdlog::sinks::null_sink_mt>());
  try {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "prepare") {
      if (argc < 3) throw std::runtime_error("prepare needs a case: empty or teachers");
      prepare(std::string(config::kDBName), caseNamed(argv[2]));
    } else {
      inProcess(argc > 1 ? std::atoi(argv[1]) : 10);
    }
  } catch (const std::exception& failure) {
    fmt::print(stderr, "startup_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

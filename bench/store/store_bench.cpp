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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "support/bench_database.hpp"
#include "support/teachers.hpp"

using namespace zeltra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDatabase = "zeltra_store_bench";
constexpr int kTeachers = 1000;
constexpr int kPerTeacher = 3;

void check(const store::DB& result, const std::string& what) {
  if (auto error = result.Err()) throw std::runtime_error(what + ": " + error->message);
}

// A fresh database with the teachers, 3 classes and 3 subjects linked to each.
void prepare() {
  orm::currDB = bench::FreshDatabase(kDatabase);
  orm::AutoMigrate().value();
  bench::SeedTeachers(kDatabase, kTeachers, kPerTeacher);
}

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
    bench::DirectTeachers direct(kDatabase, kTeachers);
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

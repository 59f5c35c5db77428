// Imports a generated teachers list (NOME,COGNOME) through the CSV record source and
// Import, and replays the same statements (START TRANSACTION, the INSERT with the
// same values, COMMIT, per row) through Connector/C prepared statements on one
// connection. The two take turns on slices of the rows into the same table, so that
// the drifting load of a shared machine falls on both alike. Prints rows per second,
// statements per row, the client's CPU time per row, and the ratio of the times,
// ours over direct. The replay's values (user name, digest, e-mail) are computed
// before its clock starts; ours generates them in the teacher's hook as it goes.
//
//   import_bench [rows] [rounds]     (default 10000 rows, 3 rounds)
//
// The database server is the bench build's (ZELTRA_DB_PORT), its password in
// ZELTRA_DB_PASSWORD; the program drops and creates a database of its own.

#include <fmt/format.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "datasource/edt/edt.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "orm/rows.hpp"
#include "platform/store/detail/dsn.hpp"
#include "support/bench_database.hpp"
#include "support/direct_row.hpp"

namespace {

using namespace zeltra;
using Clock = std::chrono::steady_clock;

constexpr const char* kDatabase = "zeltra_import_bench";
constexpr std::size_t kSliceRows = 250;

// The statement the store sends for a new teacher, columns in record order.
constexpr const char* kInsertTeacher =
    "INSERT INTO `teachers` (`created_at`, `updated_at`, `deleted_at`, `name`, `surname`, "
    "`username`, `password`, `email`, `telephone_number`, `hours`, `curr_hours`, "
    "`the_boss_id`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void check(const store::DB& result) {
  if (auto error = result.Err()) throw std::runtime_error(error->message);
}

// A fresh database with the schema; currDB on it.
void freshDatabase() {
  orm::currDB = bench::FreshDatabase(kDatabase);
  orm::AutoMigrate().value();
}

void emptyTeachers() {
  check(orm::currDB.Exec("TRUNCATE teachers"));
}

[[noreturn]] void fail(MYSQL* mysql) {
  throw std::runtime_error(mysql_error(mysql));
}

std::size_t teacherCount() {
  std::vector<orm::Teacher> teachers;
  check(orm::currDB.Find(teachers));
  return teachers.size();
}

std::string generate(std::size_t rows) {
  const char* names[] = {"Maria", "Luca", "Jean-Luc", "Maria Rosa", "Anna", "Davide"};
  const char* surnames[] = {"Rossi", "D'Amico", "De Santis", "Esposito", "Dell'Orto"};
  std::string csv = "NOME,COGNOME\n";
  for (std::size_t i = 0; i < rows; ++i) {
    csv += fmt::format("{}{},{}\n", names[i % std::size(names)], i,
                       surnames[(i / std::size(names)) % std::size(surnames)]);
  }
  return csv;
}

MYSQL_TIME localNow() {
  return bench::LocalMySQLTime(std::chrono::system_clock::now());
}

// The values the teacher's hook generates, computed before the clock starts so
// that only the statements are timed.
struct TeacherValues {
  std::string name, surname, username, password, email, telephone;
};

std::vector<TeacherValues> valuesOf(const datasource::Importer& importer) {
  std::vector<TeacherValues> values;
  for (const datasource::Row row : importer.Records()) {
    orm::Credential c;
    c.Name = std::string(row.Find("name").value_or(""));
    c.Surname = std::string(row.Find("surname").value_or(""));
    std::string username = c.GenerateUsername();
    values.push_back({c.Name, c.Surname, username, c.GenerateSaltedPassword(username),
                      fmt::format("{}@{}", username, config::Domain), ""});
  }
  return values;
}

struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};

// This thread's CPU time: the client's own work, without the waits for the server.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Times {
  double wall = 0;
  double cpu = 0;
  Times& operator+=(const Times& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

// Runs f and measures it.
template <typename F>
Times measure(F&& f) {
  double cpu = cpuSeconds();
  auto start = Clock::now();
  f();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

// One connection with the INSERT prepared once, as the store's cache keeps it.
class Direct {
 public:
  Direct() {
    auto parsed = store::ParseDataSource(bench::DataSource(kDatabase)).value();
    mysql_.reset(mysql_init(nullptr));
    if (!parsed.charset.empty()) {
      mysql_optionsv(mysql_.get(), MYSQL_SET_CHARSET_NAME, parsed.charset.c_str());
    }
    if (!mysql_real_connect(mysql_.get(), parsed.host.c_str(), parsed.user.c_str(),
                            parsed.password.c_str(), parsed.database.c_str(), parsed.port, nullptr,
                            0)) {
      fail(mysql_.get());
    }
    insert_.reset(mysql_stmt_init(mysql_.get()));
    if (mysql_stmt_prepare(insert_.get(), kInsertTeacher, std::strlen(kInsertTeacher)) != 0) {
      fail(mysql_.get());
    }
  }

  // Sends the statements of rows [begin, end).
  Times Replay(const std::vector<TeacherValues>& rows, std::size_t begin, std::size_t end) {
    return measure([&] {
      for (std::size_t i = begin; i < end; ++i) replay(rows[i]);
    });
  }

 private:
  void replay(const TeacherValues& row) {
    MYSQL_TIME now = localNow();
    std::int64_t zero = 0;
    std::uint64_t noBoss = 0;
    MYSQL_BIND binds[12];
    std::memset(binds, 0, sizeof binds);
    for (int i : {0, 1}) {
      binds[i].buffer_type = MYSQL_TYPE_DATETIME;
      binds[i].buffer = &now;
    }
    binds[2].buffer_type = MYSQL_TYPE_NULL;
    const std::string* texts[] = {&row.name,     &row.surname, &row.username,
                                  &row.password, &row.email,   &row.telephone};
    for (int i = 0; i < 6; ++i) {
      binds[3 + i].buffer_type = MYSQL_TYPE_STRING;
      binds[3 + i].buffer = const_cast<char*>(texts[i]->data());
      binds[3 + i].buffer_length = static_cast<unsigned long>(texts[i]->size());
    }
    for (int i : {9, 10}) {
      binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
      binds[i].buffer = &zero;
    }
    binds[11].buffer_type = MYSQL_TYPE_LONGLONG;
    binds[11].buffer = &noBoss;
    binds[11].is_unsigned = 1;

    query("START TRANSACTION");
    if (mysql_stmt_bind_param(insert_.get(), binds) != 0 ||
        mysql_stmt_execute(insert_.get()) != 0) {
      throw std::runtime_error(mysql_stmt_error(insert_.get()));
    }
    query("COMMIT");
  }

  void query(const char* sql) {
    if (mysql_real_query(mysql_.get(), sql, std::strlen(sql)) != 0) fail(mysql_.get());
  }

  std::unique_ptr<MYSQL, MysqlCloser> mysql_;
  std::unique_ptr<MYSQL_STMT, StmtCloser> insert_;
};

// Imports one slice of the rows.
Times importSlice(const datasource::Importer& slice) {
  orm::Importable<orm::Teacher> teachers;
  Result<void> imported;
  Times times = measure([&] { imported = orm::Import(teachers, slice); });
  if (!imported) throw std::runtime_error(imported.error().message);
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 10000;
  int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  try {
    freshDatabase();
    std::string csv = generate(rows);
    auto parseStart = Clock::now();
    auto importer = datasource::edt::NewImporter(csv, {{"NOME", "name"}, {"COGNOME", "surname"}});
    double parseSeconds = std::chrono::duration<double>(Clock::now() - parseStart).count();
    if (!importer) throw std::runtime_error(importer.error().message);
    auto values = valuesOf(*importer);

    // The machine is shared, so its load drifts: the two sides take turns on slices
    // of the rows, each first on every other slice, and their times are summed.
    std::vector<datasource::RowRange> slices;
    for (std::size_t begin = 0; begin < rows; begin += kSliceRows) {
      slices.emplace_back(*importer, begin, std::min(rows, begin + kSliceRows));
    }
    Direct direct;
    std::vector<double> ratios;
    Times oursTotal, directTotal;
    std::uint64_t statements = 0;
    for (int round = 0; round < rounds; ++round) {
      emptyTeachers();
      Times o, d;
      std::uint64_t before = orm::currDB.StatementsSent();
      for (std::size_t k = 0; k < slices.size(); ++k) {
        std::size_t begin = k * kSliceRows, end = std::min(rows, begin + kSliceRows);
        if (k % 2 == 0) {
          o += importSlice(slices[k]);
          d += direct.Replay(values, begin, end);
        } else {
          d += direct.Replay(values, begin, end);
          o += importSlice(slices[k]);
        }
      }
      statements = orm::currDB.StatementsSent() - before;
      if (teacherCount() != 2 * rows) throw std::runtime_error("a side stored a different count");
      std::printf("round %d: ours %.3f s (%.0f rows/s), direct %.3f s (%.0f rows/s), ratio %.3f\n",
                  round + 1, o.wall, rows / o.wall, d.wall, rows / d.wall, o.wall / d.wall);
      ratios.push_back(o.wall / d.wall);
      oursTotal += o;
      directTotal += d;
    }
    std::printf("rows %zu, CSV parse %.1f ms, slices of %zu rows, %d rounds\n", rows,
                parseSeconds * 1e3, kSliceRows, rounds);
    double all = static_cast<double>(rounds * rows);
    std::printf("ours:   %.0f rows/s, %.2f statements/row, client CPU %.1f us/row\n",
                all / oursTotal.wall, static_cast<double>(statements) / rows,
                oursTotal.cpu / all * 1e6);
    std::printf("direct: %.0f rows/s, 3.00 statements/row, client CPU %.1f us/row\n",
                all / directTotal.wall, directTotal.cpu / all * 1e6);
    std::printf("ratio ours/direct: %.3f overall, %.3f median of rounds\n",
                oursTotal.wall / directTotal.wall, median(ratios));

    // The same work with each side alone, all its rows one after another. On a
    // virtual machine the round trips of one side run much faster right after the
    // other side's (warm server threads and cores), so the turns above can favour
    // one side; alone, each pays the machine's own round-trip time.
    Times oursAlone, directAlone;
    for (int round = 0; round < rounds; ++round) {
      emptyTeachers();
      for (const auto& slice : slices) oursAlone += importSlice(slice);
      emptyTeachers();
      directAlone += direct.Replay(values, 0, rows);
    }
    std::printf("each alone: ours %.0f rows/s, direct %.0f rows/s, ratio ours/direct %.3f\n",
                all / oursAlone.wall, all / directAlone.wall, oursAlone.wall / directAlone.wall);
    bench::Exec("", fmt::format("DROP DATABASE IF EXISTS `{}`", kDatabase));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

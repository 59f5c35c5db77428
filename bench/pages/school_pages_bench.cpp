// The pages of a whole school at two sizes, each against the floor of its own
// statements:
//
//   school_pages_bench SCALE PAGE...
//
// SCALE 1 is a school of 1,000 teachers (3 classes and 3 subjects each, over 150
// classes and 60 subjects) and 7,000 activities, SCALE 10 ten times that. PAGE is one
// of teachers, classes, subjects, activities, workload, teacher (one teacher's page),
// teachers.csv, classes.csv, subjects.csv and activities.csv; "all" names them all.
//
// Each page's handler runs in this process as the server runs it, without HTTP, with
// a trace of its statements open. The floor is those very statements (texts and
// arguments as traced), replayed through Connector/C prepared statements on one
// connection into plain rows of ids and values. The two take turns; the medians of
// each are printed with the page's time split into the store (its statements, rows
// made into records included), the render (the template engine, for the HTML pages),
// the rest (sorts, filters, sums; for an export its CSV too) and the write (the body
// sent through a local socket to a reader). Run from the repository root (templates/),
// with ZELTRA_DB_PASSWORD set; it fills the bench build's database.
#include <fmt/format.h>
#include <mysql.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/store/statement_trace.hpp"
#include "renderer/html_renderer.hpp"
#include "renderer/renderer.hpp"
#include "support/bench_database.hpp"
#include "support/direct_row.hpp"
#include "support/load.hpp"

using namespace zeltra;
using bench::Clock;
using Duration = std::chrono::duration<double, std::milli>;

namespace {

const std::string kDatabase(config::kDBName);

struct School {
  int teachers, classes, subjects, activities;
};
School schoolOf(int scale) {
  return {1000 * scale, 150 * scale, 60 * scale, 7000 * scale};
}

// Every teacher has 7 activities over 3 classes and 3 subjects of its own choosing;
// the links and current hours are those the activities imply.
void seed(const School& school) {
  orm::currDB = bench::FreshDatabase(kDatabase);
  orm::AutoMigrate().value();
  auto exec = [](const std::string& sql) { bench::Exec(kDatabase, sql); };
  exec(fmt::format(
      "INSERT INTO teachers (created_at, updated_at, name, surname, username, password, email, "
      "telephone_number, hours, curr_hours, the_boss_id) SELECT NOW(), NOW(), CONCAT('Name', seq), "
      "CONCAT('Surname', LPAD(seq, 5, '0')), CONCAT('name', seq, '.surname', seq), "
      "'0123456789abcdef0123456789abcdef', CONCAT('name', seq, '.surname', seq, "
      "'@school.example.org'), '+39 012 345 6789', 18, 0, 0 FROM seq_1_to_{}",
      school.teachers));
  exec(
      fmt::format("INSERT INTO classes (created_at, updated_at, name, coordinator_id, minuter_id) "
                  "SELECT NOW(), NOW(), CONCAT(1 + seq MOD 5, CHAR(65 + seq DIV 5 MOD 26), "
                  "seq DIV 130), 1 + seq, 2 + seq FROM seq_0_to_{}",
                  school.classes - 1));
  exec(
      fmt::format("INSERT INTO subjects (created_at, updated_at, name, department_id, teacher_id) "
                  "SELECT NOW(), NOW(), CONCAT('Subject ', LPAD(seq, 4, '0')), 0, 0 "
                  "FROM seq_1_to_{}",
                  school.subjects));
  // Activity k of teacher t: class and subject 3t + k mod 3, wrapped round.
  exec(fmt::format(
      "INSERT INTO activities (created_at, updated_at, name, class_id, teacher_id, subject_id, "
      "hours) SELECT NOW(), NOW(), CONCAT('Activity ', seq), 1 + (3 * (seq DIV 7) + seq MOD 3) "
      "MOD {0}, 1 + seq DIV 7, 1 + (3 * (seq DIV 7) + (seq + 1) MOD 3) MOD {1}, 1 + seq MOD 4 "
      "FROM seq_0_to_{2}",
      school.classes, school.subjects, school.activities - 1));
  exec(
      "INSERT IGNORE INTO teacher_classes (teacher_id, class_id) SELECT DISTINCT teacher_id, "
      "class_id FROM activities");
  exec(
      "INSERT IGNORE INTO teacher_subjects (teacher_id, subject_id) SELECT DISTINCT teacher_id, "
      "subject_id FROM activities");
  exec(
      "UPDATE teachers t JOIN (SELECT teacher_id, SUM(hours) AS h FROM activities GROUP BY "
      "teacher_id) a ON a.teacher_id = t.id SET t.curr_hours = a.h");
}

// ---- the floor: traced statements replayed through Connector/C -------------------------

// A statement's rows as plain values, one after the other: its whole numbers (ids,
// hours, times as microseconds) and its texts.
struct PlainRows {
  std::vector<std::int64_t> numbers;
  std::vector<std::string> texts;
};

class Replay {
 public:
  Replay() : mysql_(bench::Connect(kDatabase, "utf8mb4")) {}
  ~Replay() {
    for (auto& [text, stmt] : prepared_) mysql_stmt_close(stmt);
    mysql_close(mysql_);
  }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Runs the statements in order; the rows they gave.
  std::size_t Run(const std::vector<store::StatementTrace::Statement>& statements) {
    std::size_t rows = 0;
    for (const auto& statement : statements) rows += run(statement);
    return rows;
  }

 private:
  std::size_t run(const store::StatementTrace::Statement& statement) {
    MYSQL_STMT*& stmt = prepared_[statement.text];
    if (stmt == nullptr) stmt = bench::Prepare(mysql_, statement.text);
    std::vector<MYSQL_BIND> params(statement.params.size());
    std::vector<MYSQL_TIME> times(statement.params.size());
    for (std::size_t i = 0; i < params.size(); ++i) bind(params[i], times[i], statement.params[i]);
    if ((!params.empty() && mysql_stmt_bind_param(stmt, params.data())) ||
        mysql_stmt_execute(stmt)) {
      throw std::runtime_error(mysql_stmt_error(stmt));
    }
    const auto& kinds = statement.kinds;
    if (kinds.empty()) return 0;
    std::vector<bench::Row::Kind> rowKinds;
    for (store::CellKind kind : kinds) {
      rowKinds.push_back(kind == store::CellKind::Text   ? bench::Row::Text
                         : kind == store::CellKind::Time ? bench::Row::DateTime
                                                         : bench::Row::Integer);
    }
    bench::Row row(rowKinds);
    if (mysql_stmt_bind_result(stmt, row.Binds())) throw std::runtime_error(mysql_stmt_error(stmt));
    PlainRows out;
    std::size_t rows = 0;
    int status;
    while ((status = mysql_stmt_fetch(stmt)) == 0) {
      ++rows;
      for (std::size_t i = 0; i < rowKinds.size(); ++i) {
        switch (rowKinds[i]) {
          case bench::Row::Integer:
            out.numbers.push_back(row.I(i));
            break;
          case bench::Row::Text:
            out.texts.push_back(row.S(i));
            break;
          case bench::Row::DateTime:
            out.numbers.push_back(row.T(i).time_since_epoch().count());
            break;
        }
      }
    }
    if (status == 1) throw std::runtime_error(mysql_stmt_error(stmt));
    mysql_stmt_free_result(stmt);
    return rows;
  }

  static void bind(MYSQL_BIND& b, MYSQL_TIME& time, const store::Value& value) {
    std::memset(&b, 0, sizeof b);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, std::uint64_t>) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<V*>(&v);
            b.is_unsigned = std::is_same_v<V, std::uint64_t>;
          } else if constexpr (std::is_same_v<V, std::string>) {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.data());
            b.buffer_length = static_cast<unsigned long>(v.size());
          } else if constexpr (std::is_same_v<V, store::Time>) {
            time = bench::LocalMySQLTime(v);
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &time;
          } else {
            throw std::runtime_error("a traced argument the replay does not bind");
          }
        },
        value);
  }

  MYSQL* mysql_;
  std::map<std::string, MYSQL_STMT*> prepared_;
};

// ---- the page -------------------------------------------------------------------------

// The installed renderer with the time it spends added up.
class TimedRenderer : public renderer::Renderer {
 public:
  explicit TimedRenderer(std::shared_ptr<const renderer::Renderer> inner)
      : inner_(std::move(inner)) {}
  Result<void> Render(http::ResponseWriter& w, std::string_view layout, std::string_view name,
                      const html::Value& data) const override {
    auto start = Clock::now();
    auto outcome = inner_->Render(w, layout, name, data);
    spent += Clock::now() - start;
    return outcome;
  }
  mutable Clock::duration spent{0};

 private:
  std::shared_ptr<const renderer::Renderer> inner_;
};

struct Page {
  const char* name;
  const char* path;
  void (*handler)(http::ResponseWriter&, http::Request&);
};

http::Request requestFor(const Page& page, std::uint64_t teacherID) {
  http::Request r;
  r.method = "GET";
  r.target = r.path = page.path;
  r.proto = "HTTP/1.1";
  r.remoteAddr = "127.0.0.1:1";
  r.header.Set("Sec-Fetch-Mode", "navigate");
  r.pathVars["id"] = std::to_string(teacherID);
  return r;
}

// Sends `body` through a socket pair to a thread that reads and drops it: what the
// server's writing of the answer costs at the least.
double writeMs(const std::string& body) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) throw std::runtime_error("socketpair");
  std::thread reader([fd = pair[1]] {
    char buffer[1 << 16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  auto start = Clock::now();
  for (std::size_t sent = 0; sent < body.size();) {
    ssize_t n = ::write(pair[0], body.data() + sent, body.size() - sent);
    if (n <= 0) throw std::runtime_error("write");
    sent += static_cast<std::size_t>(n);
  }
  double ms = Duration(Clock::now() - start).count();
  ::close(pair[0]);
  reader.join();
  ::close(pair[1]);
  return ms;
}

struct Timings {
  std::vector<double> total, store, render, rest, write, floor;
};

void measure(const Page& page, std::uint64_t teacherID, const TimedRenderer& timed, int loads,
             Replay& replay, int scale) {
  auto once = [&](http::ResponseWriter& w) {
    http::Request r = requestFor(page, teacherID);
    page.handler(w, r);
    if (w.Status() != 200) throw std::runtime_error(fmt::format("{}: {}", page.path, w.Status()));
  };
  std::vector<store::StatementTrace::Statement> statements;
  std::size_t bytes = 0;
  {
    store::StatementTrace trace;
    http::ResponseWriter w;
    once(w);
    statements = trace.Statements();
    bytes = w.Body().size();
  }
  std::size_t rows = replay.Run(statements);
  Timings t;
  for (int i = 0; i < loads + 2; ++i) {
    store::StatementTrace trace;
    trace.TimeOnly();
    http::ResponseWriter w;
    timed.spent = {};
    auto start = Clock::now();
    once(w);
    double total = Duration(Clock::now() - start).count();
    double write = writeMs(w.Body());
    auto floorStart = Clock::now();
    replay.Run(statements);
    double floor = Duration(Clock::now() - floorStart).count();
    if (i < 2) continue;  // warm-up: statement caches, allocator
    double storeMs = Duration(trace.Time()).count(), renderMs = Duration(timed.spent).count();
    t.total.push_back(total + write);
    t.store.push_back(storeMs);
    t.render.push_back(renderMs);
    t.rest.push_back(total - storeMs - renderMs);
    t.write.push_back(write);
    t.floor.push_back(floor);
  }
  using bench::Median;
  double total = Median(t.total), floor = Median(t.floor);
  fmt::print(
      "{:<15} x{:<2} {:>8.1f} ms  store {:>7.1f}  render {:>6.1f}  rest {:>6.1f}  write {:>5.1f}"
      "  | floor {:>7.1f} ms  ratio {:>4.2f}  ({} statements, {} rows, {} KB)\n",
      page.name, scale, total, Median(t.store), Median(t.render), Median(t.rest), Median(t.write),
      floor, total / floor, statements.size(), rows, bytes / 1024);
}

const std::vector<Page>& pages() {
  static const std::vector<Page> all = {
      {"teachers", "/teachers", &api::teachersHandler},
      {"classes", "/classes", &api::classesHandler},
      {"subjects", "/subjects", &api::subjectsHandler},
      {"activities", "/activities", &api::activitiesHandler},
      {"workload", "/workload", &api::workloadHandler},
      {"teacher", "/teachers/1", &api::teacherShowHandler},
      {"teachers.csv", "/export/teachers.csv", &api::teachersExportHandler},
      {"classes.csv", "/export/classes.csv", &api::classesExportHandler},
      {"subjects.csv", "/export/subjects.csv", &api::subjectsExportHandler},
      {"activities.csv", "/export/activities.csv", &api::activitiesExportHandler},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: {} SCALE PAGE... (1 or 10; all, or some of:", argv[0]);
    for (const Page& page : pages()) fmt::print(stderr, " {}", page.name);
    fmt::print(stderr, ")\n");
    return 2;
  }
  try {
    const int scale = std::atoi(argv[1]);
    if (scale < 1) throw std::runtime_error("SCALE is a whole number from 1");
    std::vector<Page> chosen;
    for (int i = 2; i < argc; ++i) {
      std::string name = argv[i];
      for (const Page& page : pages()) {
        if (name == "all" || name == page.name) chosen.push_back(page);
      }
    }
    if (chosen.empty()) throw std::runtime_error("no such page");

    const School school = schoolOf(scale);
    auto seedStart = Clock::now();
    seed(school);
    fmt::print(
        "school x{}: {} teachers, {} classes, {} subjects, {} activities (seeded in {:.1f} s)\n",
        scale, school.teachers, school.classes, school.subjects, school.activities,
        std::chrono::duration<double>(Clock::now() - seedStart).count());

    auto loaded = renderer::NewHTMLRenderer("templates/", 0);
    if (!loaded) throw std::runtime_error(loaded.error().message);
    auto timed = std::make_shared<TimedRenderer>(loaded.value());
    renderer::Use(timed);
    config::Secrets secrets;
    secrets.sessionKey = "bench session key, 32 bytes long";
    secrets.signingKey = "bench signing key, 32 bytes long";
    api::Init(secrets);

    Replay replay;
    const int loads = scale >= 10 ? 21 : 31;
    for (const Page& page : chosen)
      measure(page, static_cast<std::uint64_t>(school.teachers / 2), *timed, loads, replay, scale);
  } catch (const std::exception& failure) {
    fmt::print(stderr, "school_pages_bench: {}\n", failure.what());
    return 1;
  }
  return 0;
}

#include "detail/connection.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/store/statement_trace.hpp"

namespace zeltra::store {
namespace {

// Enough for varchar(255) in any character set; longer values are fetched again.
constexpr unsigned long kTextBuffer = 1024;
// Statements are cached per connection; past this many the cache starts afresh.
constexpr std::size_t kMaxCachedStatements = 512;

MYSQL_TIME toMySQLTime(Time time, bool local) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(time);
  // Never seconds as a Time: the earliest times' second begins before what Time holds.
  auto micros =
      duration_cast<microseconds>(time.time_since_epoch() % std::chrono::seconds(1)).count();
  if (micros < 0) micros += 1000000;
  std::time_t t = seconds.time_since_epoch().count();
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  MYSQL_TIME out{};
  out.year = static_cast<unsigned>(tm.tm_year + 1900);
  out.month = static_cast<unsigned>(tm.tm_mon + 1);
  out.day = static_cast<unsigned>(tm.tm_mday);
  out.hour = static_cast<unsigned>(tm.tm_hour);
  out.minute = static_cast<unsigned>(tm.tm_min);
  out.second = static_cast<unsigned>(tm.tm_sec);
  out.second_part = static_cast<unsigned long>(micros);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  return out;
}

// Turns fetched date-times into time points. A local wall-clock time needs the
// zone's offset, which mktime gives slowly (it looks at the zone file on every
// call); within one result the offset is looked up once per distinct hour.
class TimeReader {
 public:
  explicit TimeReader(bool local) : local_(local) {}

  Time operator()(const MYSQL_TIME& in) {
    using namespace std::chrono;
    if (in.year == 0 && in.month == 0 && in.day == 0) return Time{};  // the zero date
    sys_seconds wall = sys_days{year{static_cast<int>(in.year)} / month{in.month} / day{in.day}} +
                       hours{in.hour} + minutes{in.minute} + seconds{in.second};
    Time point = time_point_cast<Time::duration>(wall) + microseconds(in.second_part);
    if (!local_) return point;
    auto hour = floor<hours>(wall);
    if (hour != hour_) {
      hour_ = hour;
      offset_ = offsetAt(in, hour);
    }
    return point - offset_;
  }

 private:
  // How far the zone's wall clock is ahead of UTC at the start of that hour.
  static std::chrono::seconds offsetAt(const MYSQL_TIME& in, std::chrono::sys_seconds wallHour) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(in.year) - 1900;
    tm.tm_mon = static_cast<int>(in.month) - 1;
    tm.tm_mday = static_cast<int>(in.day);
    tm.tm_hour = static_cast<int>(in.hour);
    tm.tm_isdst = -1;
    auto instant = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    return std::chrono::duration_cast<std::chrono::seconds>(wallHour - instant);
  }

  bool local_;
  std::chrono::sys_seconds hour_{std::chrono::sys_seconds::min()};
  std::chrono::seconds offset_{0};
};

// Parameter buffers that must outlive mysql_stmt_execute.
struct ParamBuffers {
  std::vector<MYSQL_BIND> binds;
  std::vector<MYSQL_TIME> times;
  std::vector<signed char> flags;

  ParamBuffers(const std::vector<Value>& params, bool local) : binds(params.size()) {
    times.reserve(params.size());
    flags.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      std::memset(&bind, 0, sizeof bind);
      std::visit(
          [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
              bind.buffer_type = MYSQL_TYPE_NULL;
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              bind.buffer_type = MYSQL_TYPE_LONGLONG;
              bind.buffer = const_cast<std::int64_t*>(&value);
            } else if constexpr (std::is_same_v<V, std::uint64_t>) {
              bind.buffer_type = MYSQL_TYPE_LONGLONG;
              bind.buffer = const_cast<std::uint64_t*>(&value);
              bind.is_unsigned = 1;
            } else if constexpr (std::is_same_v<V, double>) {
              bind.buffer_type = MYSQL_TYPE_DOUBLE;
              bind.buffer = const_cast<double*>(&value);
            } else if constexpr (std::is_same_v<V, bool>) {
              flags.push_back(value ? 1 : 0);
              bind.buffer_type = MYSQL_TYPE_TINY;
              bind.buffer = &flags.back();
            } else if constexpr (std::is_same_v<V, std::string>) {
              bind.buffer_type = MYSQL_TYPE_STRING;
              bind.buffer = const_cast<char*>(value.data());
              bind.buffer_length = static_cast<unsigned long>(value.size());
            } else {
              times.push_back(toMySQLTime(value, local));
              bind.buffer_type = MYSQL_TYPE_DATETIME;
              bind.buffer = &times.back();
            }
          },
          params[i]);
    }
  }
};

// Result buffers, one per column.
struct ResultBuffers {
  std::vector<MYSQL_BIND> binds;
  std::vector<std::int64_t> integers;
  std::vector<double> reals;
  std::vector<MYSQL_TIME> times;
  std::vector<std::vector<char>> texts;
  std::vector<std::vector<char>> overflow;  // values longer than their text buffer
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<my_bool> errors;

  explicit ResultBuffers(const std::vector<CellKind>& kinds)
      : binds(kinds.size()),
        integers(kinds.size()),
        reals(kinds.size()),
        times(kinds.size()),
        texts(kinds.size()),
        overflow(kinds.size()),
        lengths(kinds.size()),
        nulls(kinds.size()),
        errors(kinds.size()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      std::memset(&bind, 0, sizeof bind);
      bind.length = &lengths[i];
      bind.is_null = &nulls[i];
      bind.error = &errors[i];
      switch (kinds[i]) {
        case CellKind::Signed:
        case CellKind::Unsigned:
          bind.buffer_type = MYSQL_TYPE_LONGLONG;
          bind.buffer = &integers[i];
          bind.is_unsigned = kinds[i] == CellKind::Unsigned;
          break;
        case CellKind::Double:
          bind.buffer_type = MYSQL_TYPE_DOUBLE;
          bind.buffer = &reals[i];
          break;
        case CellKind::Text:
          texts[i].resize(kTextBuffer);
          bind.buffer_type = MYSQL_TYPE_STRING;
          bind.buffer = texts[i].data();
          bind.buffer_length = kTextBuffer;
          break;
        case CellKind::Time:
          bind.buffer_type = MYSQL_TYPE_DATETIME;
          bind.buffer = &times[i];
          break;
      }
    }
  }
};

// The value of a session variable from the data-source text, as SQL would read it
// written there: a whole number is a number ("wait_timeout=60"), a text in single
// quotes is that text ("time_zone='+00:00'"), anything else a text ("sql_mode=ANSI").
Value sessionValue(const std::string& text) {
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  if (auto [last, ec] = std::from_chars(text.data(), end, number);
      !text.empty() && ec == std::errc() && last == end) {
    return Value(number);
  }
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    return Value(text.substr(1, text.size() - 2));
  }
  return Value(text);
}

}  // namespace

Error ServerError(unsigned code, std::string_view message) {
  return Error(ErrorCode::kDatabase, fmt::format("Error {}: {}", code, message), code);
}

bool IsConnectionLost(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
         code == CR_ERR_NET_READ || code == CR_ERR_NET_WRITE || code == 1927 /* killed */ ||
         code == 4031 /* disconnected by the server for inactivity */;
}

Result<std::unique_ptr<Connection>> Connection::Open(const DataSource& source) {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) {
    return Error(ErrorCode::kUnavailable, "out of memory opening a database connection");
  }
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  // Without a charset the client would speak latin1; utf8mb4 carries every character.
  const char* charset = source.charset.empty() ? "utf8mb4" : source.charset.c_str();
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, charset);
  if (source.connectTimeoutSeconds > 0) {
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &source.connectTimeoutSeconds);
  }
  if (source.readTimeoutSeconds > 0) {
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &source.readTimeoutSeconds);
  }
  if (source.writeTimeoutSeconds > 0) {
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &source.writeTimeoutSeconds);
  }
  if (mysql_real_connect(mysql, source.host.c_str(), source.user.c_str(), source.password.c_str(),
                         source.database.empty() ? nullptr : source.database.c_str(), source.port,
                         nullptr, 0) == nullptr) {
    unsigned code = mysql_errno(mysql);
    Error error = code == 0 ? ServerError(0, "mysql_real_connect failed without an error")
                            : ServerError(code, mysql_error(mysql));
    mysql_close(mysql);
    return error;
  }
  std::unique_ptr<Connection> connection(new Connection(mysql, source.localTime));
  for (const auto& [name, value] : source.sessionVariables) {
    // Names were checked to be identifiers; the value is bound as a parameter.
    auto set = connection->Run("SET " + name + " = ?", {sessionValue(value)}, {}, {});
    if (!set) return set.error();
  }
  return connection;
}

Connection::Connection(st_mysql* mysql, bool localTime) : mysql_(mysql), localTime_(localTime) {}

Connection::~Connection() {
  for (auto& [sql, stmt] : statements_) mysql_stmt_close(stmt);
  mysql_close(mysql_);
}

Error Connection::serverError(const char* call, unsigned code, const char* message) {
  // The client library may fail without saying why; then say at least where, and
  // keep a connection in that unknown state out of the pool.
  if (code == 0 && (message == nullptr || *message == '\0')) {
    broken_ = true;
    return ServerError(0, fmt::format("{} failed without an error", call));
  }
  if (IsConnectionLost(code)) broken_ = true;
  return ServerError(code, message);
}

Error Connection::statementError(const char* call, MYSQL_STMT* stmt) {
  // An error the server sends in place of a row (a deadlock, an interrupted query, a
  // lost connection while the rows are read) is set on the connection only: the
  // statement's own error stays empty when mysql_stmt_fetch fails that way.
  if (unsigned code = mysql_stmt_errno(stmt); code != 0) {
    return serverError(call, code, mysql_stmt_error(stmt));
  }
  return serverError(call, mysql_errno(mysql_), mysql_error(mysql_));
}

bool Connection::LooksAlive() const {
  if (broken_) return false;
  // Between requests the server sends nothing; anything readable on the socket is
  // its farewell (an error packet before closing, or the close itself).
  pollfd socket{static_cast<int>(mysql_get_socket(mysql_)), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

Result<MYSQL_STMT*> Connection::prepared(const std::string& sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
  if (statements_.size() >= kMaxCachedStatements) {
    for (auto& [text, stmt] : statements_) mysql_stmt_close(stmt);
    statements_.clear();
  }
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (stmt == nullptr) {
    return serverError("mysql_stmt_init", mysql_errno(mysql_), mysql_error(mysql_));
  }
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error error = statementError("mysql_stmt_prepare", stmt);
    mysql_stmt_close(stmt);
    return error;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

void Connection::discardRows(MYSQL_STMT* stmt) {
  // Rows left unread would be taken for the answer to the connection's next
  // statement: read them off, or keep the connection out of the pool when that fails.
  int status = 0;
  while (status == 0 || status == MYSQL_DATA_TRUNCATED) status = mysql_stmt_fetch(stmt);
  if (status != MYSQL_NO_DATA) broken_ = true;
  if (mysql_stmt_free_result(stmt) != 0) broken_ = true;
}

void Connection::dropStatement(const std::string& sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) {
    mysql_stmt_close(found->second);
    statements_.erase(found);
  }
}

Result<void> Connection::Run(const std::string& sql, const std::vector<Value>& params,
                             const std::vector<CellKind>& kinds, const RowSink& sink,
                             RunResult* result) {
  StatementTrace* trace = StatementTrace::Current();
  if (trace == nullptr) return run(sql, params, kinds, sink, result);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = run(sql, params, kinds, sink, result);
  trace->Note(sql, params, kinds, std::chrono::steady_clock::now() - start);
  return outcome;
}

Result<void> Connection::run(const std::string& sql, const std::vector<Value>& params,
                             const std::vector<CellKind>& kinds, const RowSink& sink,
                             RunResult* result) {
  unsent_ = true;
  auto statement = prepared(sql);
  if (!statement) return statement.error();
  MYSQL_STMT* stmt = *statement;

  if (mysql_stmt_param_count(stmt) != params.size()) {
    return Error(ErrorCode::kInvalid, fmt::format("sql: expected {} arguments, got {}",
                                                  mysql_stmt_param_count(stmt), params.size()));
  }
  ParamBuffers paramBuffers(params, localTime_);
  if (!params.empty() && mysql_stmt_bind_param(stmt, paramBuffers.binds.data()) != 0) {
    return statementError("mysql_stmt_bind_param", stmt);
  }
  if (mysql_stmt_execute(stmt) != 0) {
    auto failure = statementError("mysql_stmt_execute", stmt);
    // Gone before the request could be written: the server never saw it.
    unsent_ = failure.peerCode == CR_SERVER_GONE_ERROR;
    // A statement the server forgot (after a schema change, say) is prepared anew next time.
    dropStatement(sql);
    return failure;
  }
  unsent_ = false;
  if (result != nullptr) {
    result->affectedRows = mysql_stmt_affected_rows(stmt);
    result->insertId = mysql_stmt_insert_id(stmt);
  }
  unsigned fields = mysql_stmt_field_count(stmt);
  if (fields == 0) return {};

  if (fields != kinds.size()) {
    mysql_stmt_free_result(stmt);
    return Error(ErrorCode::kInvalid,
                 fmt::format("sql: expected {} result columns, got {}", kinds.size(), fields));
  }
  ResultBuffers buffers(kinds);
  if (mysql_stmt_bind_result(stmt, buffers.binds.data()) != 0) {
    auto failure = statementError("mysql_stmt_bind_result", stmt);
    mysql_stmt_free_result(stmt);
    return failure;
  }
  std::vector<Cell> cells(kinds.size());
  TimeReader readTime(localTime_);
  for (;;) {
    int status = mysql_stmt_fetch(stmt);
    if (status == MYSQL_NO_DATA) break;
    if (status == 1) {
      auto failure = statementError("mysql_stmt_fetch", stmt);
      mysql_stmt_free_result(stmt);
      return failure;
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      Cell& cell = cells[i];
      cell.null = buffers.nulls[i];
      if (cell.null) continue;
      switch (kinds[i]) {
        case CellKind::Signed:
          cell.integer = buffers.integers[i];
          break;
        case CellKind::Unsigned:
          cell.unsignedInteger = static_cast<std::uint64_t>(buffers.integers[i]);
          break;
        case CellKind::Double:
          cell.real = buffers.reals[i];
          break;
        case CellKind::Time:
          cell.time = readTime(buffers.times[i]);
          break;
        case CellKind::Text: {
          unsigned long length = buffers.lengths[i];
          if (length <= kTextBuffer) {
            cell.text = std::string_view(buffers.texts[i].data(), length);
            break;
          }
          // Longer than the bound buffer: fetch this column again into one of its
          // own. The bindings stay as they are, so the other columns keep theirs.
          std::vector<char>& whole = buffers.overflow[i];
          whole.resize(length);
          MYSQL_BIND again = buffers.binds[i];
          again.buffer = whole.data();
          again.buffer_length = length;
          if (mysql_stmt_fetch_column(stmt, &again, static_cast<unsigned>(i), 0) != 0) {
            auto failure = statementError("mysql_stmt_fetch_column", stmt);
            mysql_stmt_free_result(stmt);
            return failure;
          }
          cell.text = std::string_view(whole.data(), length);
          break;
        }
      }
    }
    try {
      sink(cells);
    } catch (...) {
      discardRows(stmt);
      throw;
    }
  }
  mysql_stmt_free_result(stmt);
  return {};
}

Result<void> Connection::RunText(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    unsent_ = mysql_errno(mysql_) == CR_SERVER_GONE_ERROR;
    return serverError("mysql_real_query", mysql_errno(mysql_), mysql_error(mysql_));
  }
  unsent_ = false;
  // Drop whatever results the text produced. A result that could not be read is the
  // outcome: mysql_next_result clears the connection's error before it looks further.
  for (;;) {
    if (MYSQL_RES* res = mysql_store_result(mysql_)) {
      mysql_free_result(res);
    } else if (mysql_field_count(mysql_) != 0) {
      return serverError("mysql_store_result", mysql_errno(mysql_), mysql_error(mysql_));
    }
    int next = mysql_next_result(mysql_);
    if (next < 0) return {};
    if (next > 0) return serverError("mysql_next_result", mysql_errno(mysql_), mysql_error(mysql_));
  }
}

}  // namespace zeltra::store

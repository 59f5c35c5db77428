// One MariaDB connection: server-side prepared statements, cached by SQL text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dsn.hpp"
#include "platform/store/value.hpp"

struct st_mysql;
struct st_mysql_stmt;

namespace zeltra::store {

using RowSink = std::function<void(const std::vector<Cell>&)>;

struct RunResult {
  std::uint64_t affectedRows = 0;
  std::uint64_t insertId = 0;
};

class Connection {
 public:
  static Result<std::unique_ptr<Connection>> Open(const DataSource& source);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `sql` as a prepared statement with `params` bound in order. When the
  // statement returns rows, each is read as `kinds` says and handed to `sink`.
  Result<void> Run(const std::string& sql, const std::vector<Value>& params,
                   const std::vector<CellKind>& kinds, const RowSink& sink,
                   RunResult* result = nullptr);

  // Runs `sql` as text, with no parameters; any result is read and dropped.
  Result<void> RunText(const std::string& sql);

  // True once the server went away: the connection must not be used again.
  bool Broken() const { return broken_; }

  // For a connection that sat idle: false when the server closed it meanwhile (it
  // restarted, or timed the connection out), seen on the socket without a request.
  bool LooksAlive() const;

  // True when the last Run or RunText failed before its statement could have run
  // on the server (not sent, or only being prepared), so that sending it again on
  // another connection cannot run it twice.
  bool FailedUnsent() const { return unsent_; }

 private:
  explicit Connection(st_mysql* mysql, bool localTime);
  Result<void> run(const std::string& sql, const std::vector<Value>& params,
                   const std::vector<CellKind>& kinds, const RowSink& sink, RunResult* result);
  // The error of a failed client call; `call` names it when the library gives no error.
  Error serverError(const char* call, unsigned code, const char* message);
  // The error of a failed statement call, from the statement or else the connection.
  Error statementError(const char* call, st_mysql_stmt* stmt);
  Result<st_mysql_stmt*> prepared(const std::string& sql);
  void dropStatement(const std::string& sql);
  // Reads and drops the rest of a result whose reading stopped early.
  void discardRows(st_mysql_stmt* stmt);

  st_mysql* mysql_;
  bool localTime_;
  bool broken_ = false;
  bool unsent_ = false;
  std::unordered_map<std::string, st_mysql_stmt*> statements_;
};

// "Error %d: %s", the server's number and text.
Error ServerError(unsigned code, std::string_view message);

// True for the client errors that mean the connection is gone.
bool IsConnectionLost(unsigned code);

}  // namespace zeltra::store

// A database of its own for one test program, on the throwaway MariaDB server that
// `./zeltra test` starts (port of the test build, root password in the environment).
#pragma once

#include <string>

#include "platform/store/db.hpp"

namespace zeltra::testing {

// The data-source text for `database` on the test server (no database: "").
std::string DataSource(const std::string& database);

// Drops and creates `database`, and returns a handle opened on it.
store::DB FreshDatabase(const std::string& database);

// Runs `sql` as it is on a connection of its own to `database`; throws its error.
void Exec(const std::string& database, const std::string& sql);

// Runs `sql` on the server and returns the first column of every row as text.
std::vector<std::string> QueryColumn(const std::string& database, const std::string& sql);

}  // namespace zeltra::testing

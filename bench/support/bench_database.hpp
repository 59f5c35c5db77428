// The database of a benchmark, on the server of the bench build (its port, the
// password in ZELTRA_DB_PASSWORD).
#pragma once

#include <string>

#include "platform/store/db.hpp"

namespace zeltra::bench {

// The data-source text for `database` ("" for none), with the built-in options.
std::string DataSource(const std::string& database);

// A handle opened on `database`; throws when the server refuses.
store::DB Open(const std::string& database);

// Runs `sql` as it is on a connection of its own to `database`: for statements
// made at run time, which the store does not run. Throws its error.
void Exec(const std::string& database, const std::string& sql);

// Drops and creates `database`, then opens it.
store::DB FreshDatabase(const std::string& database);

}  // namespace zeltra::bench

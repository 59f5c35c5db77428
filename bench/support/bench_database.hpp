// The database of a benchmark, on the server of the bench build (its port, the
// password in ZELTRA_DB_PASSWORD).
#pragma once

#include "platform/store/db.hpp"

#include <string>

namespace zeltra::bench {

// The data-source text for `database` ("" for none), with the built-in options.
std::string DataSource(const std::string& database);

// A handle opened on `database`; throws when the server refuses.
store::DB Open(const std::string& database);

// Drops and creates `database`, then opens it.
store::DB FreshDatabase(const std::string& database);

}  // namespace zeltra::bench

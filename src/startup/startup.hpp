// The start-up sequence of the server process, in two halves: preparing the
// database, then regenerating, loading the templates and serving.
#pragma once

#include <cstdint>
#include <string>

#include "config/secrets.hpp"
#include "platform/error/error.hpp"
#include "platform/http/server.hpp"
#include "platform/store/db.hpp"

namespace zeltra::startup {

// What start-up does, from the settings; tests choose other values.
struct Options {
  std::string dataSource;  // DBConnection "?" DBConnectionOpts
  bool ResetOnBoot = false;
  bool AutoMigrateOnBoot = true;
  bool RegenerateOnBoot = false;
};

// The options of the built-in settings, with the deployment's secrets.
Options FromSettings(const config::Secrets& secrets);

// The time limits of every database connection, from the built-in settings.
store::ConnectionOptions ConnectionSettings();

// The HTTP server's limits from the built-in settings, listening on `port`.
http::ServerOptions ServerSettings(std::uint16_t port);

// First half: opens the database into currDB, resets and migrates it as the options
// say. Returns false, after logging why, when start-up must stop.
bool PrepareDatabase(const Options& options);

// Second half: regenerates the relations when the options say so, loads the
// templates, builds the route table and serves on `port` until serving fails or
// SIGTERM or SIGINT arrives; then closes currDB's pool. Returns true when a signal
// ended serving, false, after logging why, when start-up stops or serving fails.
bool Serve(const Options& options, const config::Secrets& secrets, std::uint16_t port);

// Re-saves every activity, so that their hooks derive the teachers' classes,
// subjects and hours afresh. The first failing save is logged and ends the loop;
// only a failure to load the activities is returned.
Result<void> regenerateRelations(const store::DB& db);

}  // namespace zeltra::startup

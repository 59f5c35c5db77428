// The start-up sequence of the server process, in two halves: preparing the
// database, then regenerating, loading the templates and serving.
#pragma once

#include "config/secrets.hpp"

#include <string>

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

// First half: opens the database into currDB, resets and migrates it as the options
// say. Returns false, after logging why, when start-up must stop.
bool PrepareDatabase(const Options& options);

}  // namespace zeltra::startup

#include "startup/startup.hpp"

#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "platform/log/log.hpp"

#include <fmt/format.h>

#include <exception>

namespace zeltra::startup {

Options FromSettings(const config::Secrets& secrets) {
  return Options{
      .dataSource = fmt::format("{}?{}", config::DBConnection(secrets), config::DBConnectionOpts),
      .ResetOnBoot = config::ResetOnBoot,
      .AutoMigrateOnBoot = config::AutoMigrateOnBoot,
      .RegenerateOnBoot = config::RegenerateOnBoot,
  };
}

bool PrepareDatabase(const Options& options) {
  auto opened = orm::New(options.dataSource);
  if (auto* error = std::get_if<store::Error>(&opened)) {
    log::Print(error->message);
    return false;
  }
  orm::currDB = std::get<store::DB>(std::move(opened));

  if (options.ResetOnBoot) {
    log::Print("Resetting the DB...");
    orm::Reset();
  }
  if (options.AutoMigrateOnBoot) {
    log::Print("Automigrating...");
    try {
      orm::AutoMigrate();
    } catch (const std::exception& failure) {
      log::Print(failure.what());
      return false;
    }
  }
  return true;
}

std::optional<store::Error> regenerateRelations(const store::DB& db) {
  std::vector<orm::Activity> activities;
  if (auto error = db.Find(activities).Err()) return error;
  for (auto& activity : activities) {
    try {
      if (auto error = db.Save(activity).Err()) {
        log::Print(error->message);
        break;
      }
    } catch (const std::exception& failure) {
      log::Print(failure.what());
      break;
    }
  }
  return std::nullopt;
}

}  // namespace zeltra::startup

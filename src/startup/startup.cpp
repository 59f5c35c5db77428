#include "startup/startup.hpp"

#include "config/settings.hpp"
#include "orm/orm.hpp"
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

}  // namespace zeltra::startup

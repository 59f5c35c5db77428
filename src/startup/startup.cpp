#include "startup/startup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <ranges>
#include <string>
#include <thread>

#include "api/api.hpp"
#include "api/health.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "platform/http/access_log.hpp"
#include "platform/http/server.hpp"
#include "platform/log/log.hpp"
#include "renderer/html_renderer.hpp"

namespace zeltra::startup {

Options FromSettings(const config::Secrets& secrets) {
  return Options{
      .dataSource = config::DataSource(secrets),
      .ResetOnBoot = config::ResetOnBoot,
      .AutoMigrateOnBoot = config::AutoMigrateOnBoot,
      .RegenerateOnBoot = config::RegenerateOnBoot,
  };
}

store::ConnectionOptions ConnectionSettings() {
  return store::ConnectionOptions{
      .connectTimeout = std::chrono::seconds(config::kDBConnectTimeoutSeconds),
      .readTimeout = std::chrono::seconds(config::kDBReadTimeoutSeconds),
      .writeTimeout = std::chrono::seconds(config::kDBWriteTimeoutSeconds),
      .maxOpenConnections = config::kDBMaxOpenConnections,
      .maxIdleConnections = config::kDBMaxIdleConnections,
      .acquireTimeout = std::chrono::seconds(config::kDBAcquireTimeoutSeconds),
      .idleTimeout = std::chrono::seconds(config::kDBIdleTimeoutSeconds),
  };
}

http::ServerOptions ServerSettings(std::uint16_t port) {
  http::ServerOptions server;
  server.port = port;
  server.maxBodyBytes = config::kMaxBodyBytes;
  server.maxConnections = config::kMaxConnections;
  server.readTimeout = std::chrono::seconds(config::kReadTimeoutSeconds);
  server.writeTimeout = std::chrono::seconds(config::kWriteTimeoutSeconds);
  server.shutdownTimeout = std::chrono::seconds(config::kShutdownTimeoutSeconds);
  server.drainTime = std::chrono::seconds(config::kDrainSeconds);
  server.onDrain = api::AnnounceShutdown;
  server.headerTimeout = std::chrono::seconds(config::kHeaderTimeoutSeconds);
  server.maxConnectionsPerAddress = config::kMaxConnectionsPerAddress;
  server.handlersAtOnce = config::kHandlersAtOnce != 0
                              ? config::kHandlersAtOnce
                              : std::max(1u, std::thread::hardware_concurrency());
  for (auto proxy : std::views::split(config::kTrustedProxies, ',')) {
    std::string address(proxy.begin(), proxy.end());
    if (address.find_first_not_of(" \t") != std::string::npos)
      server.trustedProxies.push_back(address);
  }
  server.refused = http::LogRefusal;
  server.bodyMemoryBytes = config::kBodyMemoryBytes;
  // The gate and the login pages read the body once they want it.
  server.deferBody = true;
  return server;
}

bool PrepareDatabase(const Options& options) {
  auto opened = orm::New(options.dataSource, ConnectionSettings());
  if (!opened) {
    log::Print(opened.error().message);
    return false;
  }
  orm::currDB = std::move(*opened);

  if (options.ResetOnBoot) {
    log::Print("Resetting the DB...");
    orm::Reset();
  }
  if (options.AutoMigrateOnBoot) {
    log::Print("Automigrating...");
    if (auto migrated = orm::AutoMigrate(); !migrated) {
      log::Print(migrated.error().message);
      return false;
    }
  }
  return true;
}

bool Serve(const Options& options, const config::Secrets& secrets, std::uint16_t port) {
  if (options.RegenerateOnBoot) {
    log::Print("Regenerate relations...");
    if (auto regenerated = regenerateRelations(orm::currDB); !regenerated) {
      log::Print(regenerated.error().message);
      return false;
    }
  }
  auto loaded = renderer::NewHTMLRenderer("templates/");
  if (!loaded) {
    log::Print(loaded.error().message);
    return false;
  }
  renderer::Use(loaded.value());
  log::Printf("zeltra is listening to port {}...", port);
  api::Init(secrets);
  auto served = http::Serve(ServerSettings(port), http::AccessLog(api::Application()));
  // The requests are done: the pool's connections end before the process does.
  orm::currDB = store::DB();
  if (!served) {
    log::Print(served.error().message);
    return false;
  }
  return true;
}

Result<void> regenerateRelations(const store::DB& db) {
  std::vector<orm::Activity> activities;
  if (auto error = db.Find(activities).Err()) return *error;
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
  return {};
}

}  // namespace zeltra::startup

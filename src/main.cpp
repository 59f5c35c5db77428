// zeltra: the school staff server. No command line, no configuration file: the
// settings are built in, the secrets come from the deployment (see README.md).
#include <cstdlib>

#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "platform/log/log.hpp"
#include "startup/startup.hpp"

int main() {
  using namespace zeltra;
  log::Print("Starting zeltra...");
  config::Secrets secrets = config::LoadSecrets();
  if (auto missing = config::MissingSecret(secrets)) {
    log::Printf("missing secret {}: the deployment must supply it", *missing);
    return EXIT_FAILURE;
  }
  startup::Options options = startup::FromSettings(secrets);
  if (!startup::PrepareDatabase(options)) return EXIT_FAILURE;
  // Serving ends when it fails, or after SIGTERM or SIGINT once the requests in flight
  // are done.
  return startup::Serve(options, secrets, config::kHTTPPort) ? EXIT_SUCCESS : EXIT_FAILURE;
}

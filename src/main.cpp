// zeltra: the school staff server. No command line, no configuration file: the
// settings are built in, the secrets come from the deployment (see README.md).
#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "platform/log/log.hpp"
#include "startup/startup.hpp"

#include <cstdlib>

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
  // Serving ends only when it fails.
  startup::Serve(options, secrets, config::kHTTPPort);
  return EXIT_FAILURE;
}

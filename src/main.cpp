// zeltra: the school staff server. No command line, no configuration file: the
// settings are built in, the secrets come from the deployment (see README.md).
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "platform/log/log.hpp"
#include "startup/startup.hpp"

// glibc raises its thresholds for mapping and trimming to the largest block freed,
// up to 32 MiB: after one big upload, every thread's arena keeps what such requests
// freed. Fixed at 2 MiB, an upload and an import's rows are mapped on their own and
// given back when freed, and an arena returns its free top beyond 2 MiB.
namespace {
void boundAllocatorCaches() {
#ifdef __GLIBC__
  constexpr int kBigBlockBytes = 2 << 20;
  mallopt(M_MMAP_THRESHOLD, kBigBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kBigBlockBytes);
#endif
}
}  // namespace

int main() {
  using namespace zeltra;
  boundAllocatorCaches();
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

// zeltra: the school staff server. No command line, no configuration file: the
// settings are built in, the secrets come from the deployment (see README.md).
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "platform/log/log.hpp"
#include "startup/startup.hpp"

// glibc's allocator as the server sets it; a GLIBC_TUNABLES variable in the
// environment sets the first two points instead:
//  - glibc gives each thread that meets another in its arena one of its own, up to
//    eight per processor, and keeps in each what was freed there: with a thread per
//    connection, hundreds of arenas each held what their last page took. Four
//    serve the handlers that run at once about as fast as one per processor, and
//    hold less (bench/README.md, memory).
//  - glibc raises its thresholds for mapping and trimming to the largest block
//    freed, up to 32 MiB: after one big upload, every arena kept what such requests
//    freed. Fixed at 2 MiB, an upload and an import's rows are mapped on their own
//    and given back when freed, and an arena returns its free top beyond 2 MiB.
//  - What is freed in the middle of an arena stays, so once a second, when more
//    than 16 MiB lie free in the arenas, they are given back to the system: after
//    a busy minute the process keeps no more than it needs.
namespace {
void setAllocator() {
#ifdef __GLIBC__
  constexpr int kArenas = 4;
  constexpr int kBigBlockBytes = 2 << 20;
  constexpr std::size_t kFreeBytesKept = 16 << 20;
  if (std::getenv("GLIBC_TUNABLES") == nullptr) {
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_MMAP_THRESHOLD, kBigBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kBigBlockBytes);
  }
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (mallinfo2().fordblks > kFreeBytesKept) malloc_trim(0);
    }
  }).detach();
#endif
}
}  // namespace

#ifdef ZELTRA_TEST_INSTANCES
// Test builds only: the browser test files run side by side, each with a server of
// its own, on the port and database the environment names. A release build has no
// such path: its port and database are the built-in ones.
namespace {
void useTestInstance(const zeltra::config::Secrets& secrets, zeltra::startup::Options& options,
                     std::uint16_t& port) {
  if (const char* text = std::getenv("ZELTRA_TEST_HTTP_PORT")) {
    std::string_view value(text);
    std::from_chars(value.data(), value.data() + value.size(), port);
  }
  if (const char* name = std::getenv("ZELTRA_TEST_DB_NAME")) {
    std::string_view value(name);
    // The name goes into the connection text: letters, digits and '_' only.
    if (!value.empty() && value.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                              std::string_view::npos) {
      options.dataSource = zeltra::config::DataSource(secrets, value);
    }
  }
}
}  // namespace
#endif

int main() {
  using namespace zeltra;
  setAllocator();
  log::Print("Starting zeltra...");
  config::Secrets secrets = config::LoadSecrets();
  if (auto missing = config::MissingSecret(secrets)) {
    log::Printf("missing secret {}: the deployment must supply it", *missing);
    return EXIT_FAILURE;
  }
  startup::Options options = startup::FromSettings(secrets);
  std::uint16_t port = config::kHTTPPort;
#ifdef ZELTRA_TEST_INSTANCES
  useTestInstance(secrets, options, port);
#endif
  if (!startup::PrepareDatabase(options)) return EXIT_FAILURE;
  // Serving ends when it fails, or after SIGTERM or SIGINT once the requests in flight
  // are done.
  return startup::Serve(options, secrets, port) ? EXIT_SUCCESS : EXIT_FAILURE;
}

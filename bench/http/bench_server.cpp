// Serves a directory with the static file handler behind the router, as the
// application does (cross-origin check and security headers included), until SIGINT
// or SIGTERM.
//   http_bench_server PORT DIR [--access-log]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/api.hpp"
#include "platform/http/access_log.hpp"
#include "platform/http/file_server.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"

int main(int argc, char** argv) {
  using namespace zeltra;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT DIR [--access-log]\n", argv[0]);
    return 2;
  }
  // Every thread inherits the blocked signals, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  http::Router router;
  router.HandlePrefix("/", http::FileServer(argv[2]));
  // With the cross-origin check and the security headers, as the application serves.
  http::Handler handler = api::Secured(router);
  if (argc > 3 && std::string_view(argv[3]) == "--access-log") handler = http::AccessLog(handler);

  http::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  // wrk connects from one address; the load is many clients, not one host's flood.
  options.maxConnectionsPerAddress = options.maxConnections;
  http::Server server(handler, options);
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  std::printf("serving %s on 127.0.0.1:%u\n", argv[2], server.Port());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}

// The HTTP/1.1 server: one acceptor thread, each connection served on a thread of
// its own with blocking reads and writes under deadlines. Requests on one connection
// are answered in order (keep-alive); answers are buffered by the ResponseWriter and
// sent with a Content-Length when the handler returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/http/handler.hpp"

namespace zeltra::http {

// The server's limits, which the caller chooses; the defaults suit tests and tools.
struct ServerOptions {
  // A literal IPv4 or IPv6 address to listen on; empty listens on every address
  // (IPv6 and IPv4 on one socket where the system allows it, else IPv4 only).
  std::string host;
  // 0 picks a free port; Server::Port tells which.
  std::uint16_t port = 0;
  // The request line and header fields together; larger is answered 431.
  std::uint32_t maxHeaderBytes = 1 << 20;
  // Larger bodies, announced or sent, are answered 413.
  std::uint64_t maxBodyBytes = 64 << 20;
  // The memory all bodies being read may take together. A body that does not fit
  // waits up to bodyMemoryWait for others to finish, then is answered 503.
  std::uint64_t bodyMemoryBytes = 256 << 20;
  std::chrono::milliseconds bodyMemoryWait = std::chrono::seconds(1);
  // Leave a body unread until the handler calls Request::ReadBody (so a gate can
  // refuse a request without reading its body); else it is read before the handler
  // runs. A body still unread when the handler returns ends the connection after
  // the answer.
  bool deferBody = false;
  // Handlers that run at once; a request beyond them waits until one ends. A page
  // being made holds its records and its body, so without a cap the memory grows
  // with the connections while the processors can run no more at once anyway.
  // 0: no cap.
  unsigned handlersAtOnce = 0;
  // Told, under a lock of the server, each time a request begins to wait for one of
  // those places; lets a test know that a request waits, which nothing else shows.
  std::function<void()> onWaitForHandler;
  // Connections beyond this many open ones are answered 503 and closed.
  unsigned maxConnections = 1024;
  // Likewise for the open connections of one client address, so that one host
  // cannot take every place.
  unsigned maxConnectionsPerAddress = 64;
  // Literal addresses of the reverse proxies in front of the server. A connection
  // from one of them is not counted against maxConnectionsPerAddress; instead each
  // of its requests counts, while in flight, for the client that X-Forwarded-For
  // names (see Request::clientAddr). From any other peer that header is ignored.
  std::vector<std::string> trustedProxies;
  // Time a client has to send a whole request, and to start one on an idle
  // keep-alive connection. A partial request at the deadline is answered 408.
  std::chrono::milliseconds readTimeout = std::chrono::seconds(30);
  // Time a client has to send the request line and header fields once it has
  // begun (at most readTimeout); beyond it the request is answered 408.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
  // Time a client has to take an answer.
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(30);
  // Time requests in flight have to finish once Shutdown begins; connections still
  // busy after it are closed.
  std::chrono::milliseconds shutdownTimeout = std::chrono::seconds(10);
  // ServeUntilSignal only: after the signal, onDrain is called and the server goes on
  // serving for this long before the shutdown begins, so that a proxy that learns of
  // it (from a health check onDrain has failed) stops sending requests before new
  // connections are refused. A second signal meanwhile ends the process.
  std::chrono::milliseconds drainTime{0};
  std::function<void()> onDrain;
  // Told once Shutdown has closed the listening socket: from then on a new
  // connection is refused.
  std::function<void()> onListenerClosed;
  // Told of every answer the server gives of its own accord (400, 408, 413, 431, 503,
  // 505, ...), with what is known of the request (empty fields when nothing is) and
  // the answer's body bytes; for the access log. Called on the connection's thread,
  // or the accepting one for connections refused over a cap.
  std::function<void(const Request&, unsigned status, std::uint64_t bytes)> refused;
  // Where the time a request arrived (Request::arrival) is read; empty: the system
  // clock. A test puts in a clock that it moves on instead of waiting.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Told on a connection's thread each time it has given back what a request held
  // (its body's memory, its place behind a proxy), and, under a lock of the server,
  // when the connection has ended and given back its own place; lets a test wait for
  // that instead of trying again and again.
  std::function<void()> onGivenBack;
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  // Stops serving and waits for every connection thread to end.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listening socket.
  Result<void> Listen();
  // The port listened on, once Listen succeeded.
  std::uint16_t Port() const;
  // Accepts connections on the calling thread until Stop, or until accepting fails.
  Result<void> Run();
  // Listen, then Run on a background thread.
  Result<void> Start();
  // Ends accepting, shuts every open connection and waits for their threads.
  void Stop();
  // Ends accepting (new connections are refused), closes connections that wait for
  // a request, lets the requests in flight finish within options.shutdownTimeout,
  // then closes what is left and waits for every connection thread. Called on a
  // Started server, or after Run has returned.
  void Shutdown();
  // Run, until SIGINT or SIGTERM arrives as well, then (after options.drainTime)
  // Shutdown. While it runs those signals no longer end the process.
  Result<void> ServeUntilSignal();

 private:
  // Run's loop, until Stop or Shutdown, a signal during ServeUntilSignal, or `until`.
  Result<void> acceptUntil(std::optional<std::chrono::steady_clock::time_point> until);

  struct State;
  std::unique_ptr<State> state_;
};

// Serves `handler` with `options` until serving fails or SIGINT or SIGTERM arrives;
// see Server::ServeUntilSignal.
Result<void> Serve(const ServerOptions& options, Handler handler);

}  // namespace zeltra::http

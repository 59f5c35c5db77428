#include "platform/http/server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "detail/content_type.hpp"
#include "detail/status.hpp"
#include "detail/stream.hpp"
#include "detail/target.hpp"
#include "detail/token.hpp"
#include "platform/http/http_date.hpp"
#include "platform/log/log.hpp"

namespace zeltra::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using detail::Stream;

// Most bytes of a refused connection read on the accepting thread.
constexpr std::size_t kRefusedReadBytes = 64 << 10;

// The Date header changes once a second; each thread keeps its last text.
std::string_view currentDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last || text.empty()) {
    last = now;
    text = FormatHTTPDate(std::chrono::system_clock::from_time_t(now));
  }
  return text;
}

bool bodyAllowed(unsigned status) {
  return status >= 200 && status != 204 && status != 304;
}

void appendSanitized(std::string& out, std::string_view value) {
  for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void appendStatusLine(std::string& out, unsigned status) {
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  std::string_view text = StatusText(status);
  out += text.empty() ? std::string_view("status code") : text;
  out += "\r\n";
}

// A short plain-text answer that the server gives of its own, after which the
// connection is closed.
std::string errorAnswer(unsigned status) {
  std::string body = std::to_string(status) + " " + std::string(StatusText(status));
  std::string out;
  appendStatusLine(out, status);
  out += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::string formatRemote(const sockaddr_storage& address, socklen_t length) {
  tcp::endpoint endpoint;
  if (length > endpoint.capacity()) return "";
  std::memcpy(endpoint.data(), &address, length);
  endpoint.resize(length);
  auto ip = endpoint.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  }
  std::string port = std::to_string(endpoint.port());
  if (ip.is_v6()) return "[" + ip.to_string() + "]:" + port;
  return ip.to_string() + ":" + port;
}

// Closes a connection after an error answer without resetting it: the peer may still
// be sending a request we refused, and a reset could discard the answer before the
// peer reads it. Reads and drops what comes for a short while.
void lingeringClose(int fd, Stream& stream) {
  ::shutdown(fd, SHUT_WR);
  stream.SetDeadline(Clock::now() + std::chrono::milliseconds(500));
  char scratch[16384];
  std::size_t drained = 0;
  beast::error_code ec;
  while (drained < (256u << 10)) {
    std::size_t n = stream.read_some(asio::buffer(scratch), ec);
    if (ec) return;
    drained += n;
  }
}

unsigned statusForReadError(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit) return 431;
  if (ec == bhttp::error::body_limit) return 413;
  if (ec == asio::error::timed_out) return 408;
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) {
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return 0;
    return 400;
  }
  return 0;  // a socket failure: nothing can be answered
}

}  // namespace

namespace {

// A live connection. Between requests it may be closed at once when the server
// shuts down; one in the middle of a request is left to finish.
struct Connection {
  std::atomic<bool> waiting = true;  // for a request, none begun
};

// The stop signal of the server that ServeUntilSignal runs, for the signal handler,
// which can reach nothing but a global; -1 when there is none.
std::atomic<int> signalWakeFd = -1;

extern "C" void wakeOnSignal(int) {
  int saved = errno;
  int fd = signalWakeFd.load();
  std::uint64_t one = 1;
  if (fd >= 0) [[maybe_unused]]
    auto written = ::write(fd, &one, sizeof one);
  errno = saved;
}

// While alive, SIGINT and SIGTERM wake the server's accept loop instead of ending
// the process; the handlers before are put back afterwards, so a second signal
// during the shutdown ends the process as usual.
class SignalWake {
 public:
  explicit SignalWake(int wakeFd) {
    signalWakeFd = wakeFd;
    struct sigaction action {};
    action.sa_handler = wakeOnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~SignalWake() {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    signalWakeFd = -1;
  }
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace

struct Server::State {
  Handler handler;
  ServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int wakeFd = -1;
  std::thread background;

  std::mutex mutex;
  std::condition_variable idle;
  std::unordered_map<int, Connection*> open;  // by socket; shut down by Stop and Shutdown
  unsigned threads = 0;                       // connection threads alive
  std::atomic<bool> stopping = false;

  State(Handler h, ServerOptions o) : handler(std::move(h)), options(std::move(o)) {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~State() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void serveConnection(int fd, Connection& connection, std::string remote);
  void reject(int fd);
};

namespace {

// Sends one answer built from the handler's writer.
void writeAnswer(Stream& stream, std::string& head, ResponseWriter& w, bool isHead, bool keepAlive,
                 bool http10, const ServerOptions& options, beast::error_code& ec) {
  unsigned status = w.Status();
  head.clear();
  appendStatusLine(head, status);
  const Headers& header = w.SentHeader();
  bool hasDate = false;
  bool hasType = false;
  std::string_view declaredLength;
  for (const auto& [name, value] : header.Fields()) {
    if (!IsToken(name)) continue;
    if (EqualFold(name, "Content-Length")) {
      declaredLength = value;
      continue;
    }
    if (EqualFold(name, "Connection") || EqualFold(name, "Transfer-Encoding")) continue;
    if (EqualFold(name, "Date")) hasDate = true;
    if (EqualFold(name, "Content-Type")) hasType = true;
    head += name;
    head += ": ";
    appendSanitized(head, value);
    head += "\r\n";
  }
  const std::string& body = w.Body();
  bool withBody = bodyAllowed(status);
  if (withBody && !hasType && !body.empty()) {
    head += "Content-Type: ";
    head += DetectContentType(body);
    head += "\r\n";
  }
  if (!hasDate) {
    head += "Date: ";
    head += currentDate();
    head += "\r\n";
  }
  if (withBody) {
    head += "Content-Length: ";
    // A HEAD answer may tell the length the GET answer would have.
    if (isHead && body.empty() && !declaredLength.empty()) {
      appendSanitized(head, declaredLength);
    } else {
      head += std::to_string(body.size());
    }
    head += "\r\n";
  }
  if (!keepAlive) {
    head += "Connection: close\r\n";
  } else if (http10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  stream.SetDeadline(Clock::now() + options.writeTimeout);
  std::string_view sentBody = withBody && !isHead ? std::string_view(body) : std::string_view{};
  stream.WriteAll({head, sentBody}, ec);
}

Request toRequest(bhttp::request<bhttp::string_body>& message, const std::string& remote) {
  Request r;
  r.method = std::string(message.method_string());
  r.target = std::string(message.target());
  r.proto = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  r.remoteAddr = remote;
  for (const auto& field : message) r.header.Add(field.name_string(), field.value());
  r.body = std::move(message.body());
  return r;
}

}  // namespace

void Server::State::serveConnection(int fd, Connection& connection, std::string remote) {
  Stream stream(fd);
  beast::flat_buffer buffer;
  std::string head;
  auto failWith = [&](unsigned status) {
    if (status == 0) return;
    beast::error_code ignored;
    std::string answer = errorAnswer(status);
    stream.SetDeadline(Clock::now() + options.writeTimeout);
    stream.WriteAll({answer}, ignored);
    if (!ignored) lingeringClose(fd, stream);
  };

  for (;;) {
    // A request already begun in the buffer is one in flight.
    connection.waiting = buffer.size() == 0;
    if (connection.waiting && stopping) return;
    stream.SetDeadline(Clock::now() + options.readTimeout);
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(options.maxHeaderBytes);
    parser.body_limit(options.maxBodyBytes);
    beast::error_code ec;
    bhttp::read_header(stream, buffer, parser, ec);
    connection.waiting = false;
    if (ec) {
      // A keep-alive connection that stays idle, or closes, just ends.
      bool partial = parser.got_some() || buffer.size() > 0;
      if (ec == asio::error::timed_out && !partial) return;
      return failWith(statusForReadError(ec));
    }
    auto arrival = std::chrono::system_clock::now();
    auto& message = parser.get();
    if (message.version() != 10 && message.version() != 11) return failWith(505);
    if (message.version() == 11 && message.find(bhttp::field::host) == message.end()) {
      return failWith(400);
    }
    if (!parser.is_done()) {
      if (beast::iequals(message[bhttp::field::expect], "100-continue") &&
          message.version() == 11) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.SetDeadline(Clock::now() + options.writeTimeout);
        stream.WriteAll({kContinue}, ec);
        if (ec) return;
        stream.SetDeadline(Clock::now() + options.readTimeout);
      }
      bhttp::read(stream, buffer, parser, ec);
      if (ec) return failWith(statusForReadError(ec));
    }

    bool keepAlive = message.keep_alive();
    bool http10 = message.version() == 10;
    Request request = toRequest(message, remote);
    request.arrival = arrival;
    if (!ParseTarget(request)) return failWith(400);

    ResponseWriter w;
    try {
      handler(w, request);
    } catch (const std::exception& failure) {
      log::Printf("http: failure serving {}: {}", remote, failure.what());
      return failWith(500);
    } catch (...) {
      log::Printf("http: failure serving {}", remote);
      return failWith(500);
    }
    if (EqualFold(w.SentHeader().Get("Connection"), "close")) keepAlive = false;
    if (stopping.load(std::memory_order_relaxed)) keepAlive = false;
    writeAnswer(stream, head, w, request.method == "HEAD", keepAlive, http10, options, ec);
    if (ec || !keepAlive) return;
  }
}

void Server::State::reject(int fd) {
  // Over the cap: answer on the accepting thread without blocking it. The answer is
  // small enough for the socket's send buffer.
  std::string answer = errorAnswer(503);
  [[maybe_unused]] auto sent =
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  // What the client has sent is dropped, so that the close does not reset the
  // connection before the answer is read; without waiting, and at most
  // kRefusedReadBytes, since a client that sends without end would otherwise hold up
  // every new connection. Beyond that the connection is reset.
  char scratch[4096];
  std::size_t drained = 0;
  while (drained < kRefusedReadBytes) {
    ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

Server::Server(Handler handler, ServerOptions options)
    : state_(std::make_unique<State>(std::move(handler), std::move(options))) {}

Server::~Server() {
  Stop();
}

Result<void> Server::Listen() {
  auto& s = *state_;
  if (s.wakeFd < 0) return Error{ErrorCode::kUnavailable, "http: cannot create the stop signal"};
  beast::error_code ec;
  auto open = [&](const tcp::endpoint& endpoint, bool dualStack) -> beast::error_code {
    beast::error_code error;
    s.acceptor.open(endpoint.protocol(), error);
    if (error) return error;
    if (dualStack) s.acceptor.set_option(asio::ip::v6_only(false), error);
    s.acceptor.set_option(asio::socket_base::reuse_address(true), error);
    s.acceptor.bind(endpoint, error);
    if (!error) s.acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) s.acceptor.close();
    return error;
  };
  if (s.options.host.empty()) {
    ec = open(tcp::endpoint(asio::ip::address_v6::any(), s.options.port), true);
    if (ec && ec != asio::error::address_in_use) {
      ec = open(tcp::endpoint(asio::ip::address_v4::any(), s.options.port), false);
    }
  } else {
    auto address = asio::ip::make_address(s.options.host, ec);
    if (ec) return Error{ErrorCode::kInvalid, "http: invalid listen address " + s.options.host};
    ec = open(tcp::endpoint(address, s.options.port), false);
  }
  if (ec)
    return Error{ErrorCode::kUnavailable,
                 "listen tcp :" + std::to_string(s.options.port) + ": " + ec.message()};
  s.acceptor.non_blocking(true, ec);
  return {};
}

std::uint16_t Server::Port() const {
  beast::error_code ec;
  auto endpoint = state_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

Result<void> Server::Run() {
  auto& s = *state_;
  if (!s.acceptor.is_open())
    return Error{ErrorCode::kUnavailable, "http: the server is not listening"};
  int listenFd = s.acceptor.native_handle();
  for (;;) {
    pollfd entries[2] = {{listenFd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
    int ready = ::poll(entries, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Error{ErrorCode::kUnavailable, std::string("http: poll: ") + std::strerror(errno)};
    }
    if (entries[1].revents != 0) return {};
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
          error == EPROTO) {
        continue;
      }
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        // Out of descriptors: wait for connections to end rather than spin.
        log::Printf("http: accept error: {}; retrying", std::strerror(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return Error{ErrorCode::kUnavailable, std::string("http: accept: ") + std::strerror(error)};
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::unique_lock lock(s.mutex);
      if (s.stopping) {
        lock.unlock();
        ::close(fd);
        return {};
      }
      if (s.threads >= s.options.maxConnections) {
        lock.unlock();
        s.reject(fd);
        continue;
      }
      ++s.threads;
    }
    std::string remote = formatRemote(address, length);
    try {
      std::thread([&s, fd, remote = std::move(remote)]() mutable {
        Connection connection;
        {
          std::lock_guard lock(s.mutex);
          s.open.emplace(fd, &connection);
          // Shut down before the thread registered: this connection waits for nothing.
          if (s.stopping) ::shutdown(fd, SHUT_RDWR);
        }
        try {
          s.serveConnection(fd, connection, std::move(remote));
        } catch (const std::exception& failure) {
          // Out of memory or the like: this connection ends, the server goes on.
          log::Printf("http: connection failed: {}", failure.what());
        }
        {
          std::lock_guard lock(s.mutex);
          s.open.erase(fd);
          ::close(fd);
        }
        // Nothing of this thread touches the server after the count drops.
        std::lock_guard lock(s.mutex);
        if (--s.threads == 0) s.idle.notify_all();
      }).detach();
    } catch (const std::system_error& failure) {
      log::Printf("http: cannot start a connection thread: {}", failure.what());
      std::lock_guard lock(s.mutex);
      --s.threads;
      ::close(fd);
    }
  }
}

Result<void> Server::Start() {
  if (auto listening = Listen(); !listening) return listening;
  state_->background = std::thread([this] {
    if (auto served = Run(); !served)
      log::Printf("http: serving ended: {}", served.error().message);
  });
  return {};
}

void Server::Stop() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (const auto& entry : s.open) ::shutdown(entry.first, SHUT_RDWR);
  }
  if (s.wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(s.wakeFd, &one, sizeof one);
  }
  if (s.background.joinable()) s.background.join();
  std::unique_lock lock(s.mutex);
  s.idle.wait(lock, [&] { return s.threads == 0; });
}

void Server::Shutdown() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (const auto& [fd, connection] : s.open) {
      if (connection->waiting) ::shutdown(fd, SHUT_RDWR);
    }
  }
  if (s.wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(s.wakeFd, &one, sizeof one);
  }
  if (s.background.joinable()) s.background.join();
  // From here on new connections are refused.
  beast::error_code ignored;
  s.acceptor.close(ignored);

  std::unique_lock lock(s.mutex);
  if (s.idle.wait_for(lock, s.options.shutdownTimeout, [&] { return s.threads == 0; })) return;
  log::Printf("http: {} connections still busy after the shutdown time limit; closing them",
              s.threads);
  for (const auto& entry : s.open) ::shutdown(entry.first, SHUT_RDWR);
  s.idle.wait(lock, [&] { return s.threads == 0; });
}

Result<void> Server::ServeUntilSignal() {
  Result<void> served = [&] {
    SignalWake wake(state_->wakeFd);
    return Run();
  }();
  Shutdown();
  return served;
}

Result<void> Serve(const ServerOptions& options, Handler handler) {
  Server server(std::move(handler), options);
  if (auto listening = server.Listen(); !listening) return listening;
  return server.ServeUntilSignal();
}

}  // namespace zeltra::http

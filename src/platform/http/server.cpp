#include "platform/http/server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "detail/content_type.hpp"
#include "detail/forwarded.hpp"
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
  std::size_t from = out.size();
  out += value;
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
}

void appendNumber(std::string& out, std::uint64_t value) {
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendStatusLine(std::string& out, unsigned status) {
  out += "HTTP/1.1 ";
  appendNumber(out, status);
  out += ' ';
  std::string_view text = StatusText(status);
  out += text.empty() ? std::string_view("status code") : text;
  out += "\r\n";
}

// A short plain-text answer that the server gives of its own, after which the
// connection is closed.
std::string errorBody(unsigned status) {
  return std::to_string(status) + " " + std::string(StatusText(status));
}

std::string errorAnswer(unsigned status) {
  std::string body = errorBody(status);
  std::string out;
  appendStatusLine(out, status);
  out += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

tcp::endpoint toEndpoint(const sockaddr_storage& address, socklen_t length) {
  tcp::endpoint endpoint;
  if (length > endpoint.capacity()) return endpoint;
  std::memcpy(endpoint.data(), &address, length);
  endpoint.resize(length);
  return endpoint;
}

// The client's address without its port, as raw bytes, for counting the connections
// of one host; empty for what is no IP address.
std::string addressKey(const sockaddr_storage& address, socklen_t length) {
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return {};
  return AddressKey(toEndpoint(address, length).address());
}

std::string formatRemote(const sockaddr_storage& address, socklen_t length) {
  if (length > tcp::endpoint().capacity()) return "";
  tcp::endpoint endpoint = toEndpoint(address, length);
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

// Whether the request line in `buffer` is well formed but for a version other than
// 1.x, which the parser refuses alike; if so, notes its parts in `seen`.
bool namesOtherVersion(const beast::flat_buffer& buffer, Request& seen) {
  std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
  std::string_view line = text.substr(0, text.find("\r\n"));
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  if (line.size() == text.size() || first == std::string_view::npos || first == last) return false;
  std::string_view version = line.substr(last + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) ||
      version[6] != '.' || !digit(version[7]) || version[5] == '1') {
    return false;
  }
  seen.method = std::string(line.substr(0, first));
  seen.target = std::string(line.substr(first + 1, last - first - 1));
  seen.proto = std::string(version);
  return true;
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

// The memory that the bodies being read may take together.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total) : total_(total) {}

  // Takes `bytes`, waiting up to `wait` for others to give back enough; false when
  // they do not.
  bool Take(std::uint64_t bytes, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (bytes > total_) return false;
    return room_.wait_for(lock, wait, [&] {
      if (used_ + bytes > total_) return false;
      used_ += bytes;
      return true;
    });
  }
  void Give(std::uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      used_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t total_;
  std::uint64_t used_ = 0;
};

// The places of the handlers that may run at once (none: every handler runs). A
// request waits in line, first come first served, so that none waits longer than
// the ones before it: with a thousand connections a place given to whoever woke
// first left some waiting for many seconds.
class HandlerPlaces {
 public:
  HandlerPlaces(unsigned places, std::function<void()> onWait)
      : free_(places), capped_(places > 0), onWait_(std::move(onWait)) {}

  // Holds a place while it lives.
  class Held {
   public:
    explicit Held(HandlerPlaces& places) : places_(places) { places_.take(); }
    ~Held() { places_.give(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    HandlerPlaces& places_;
  };

 private:
  struct Waiter {
    std::condition_variable turn;
    bool placed = false;
  };

  void take() {
    if (!capped_) return;
    std::unique_lock lock(mutex_);
    if (free_ > 0 && line_.empty()) {
      --free_;
      return;
    }
    Waiter me;
    line_.push_back(&me);
    if (onWait_) onWait_();
    me.turn.wait(lock, [&] { return me.placed; });
  }
  // The place goes straight to the first in line, if any.
  void give() {
    if (!capped_) return;
    std::lock_guard lock(mutex_);
    if (line_.empty()) {
      ++free_;
      return;
    }
    Waiter* next = line_.front();
    line_.pop_front();
    next->placed = true;
    next->turn.notify_one();
  }

  std::mutex mutex_;
  std::deque<Waiter*> line_;
  unsigned free_;
  const bool capped_;
  std::function<void()> onWait_;
};

// Calls `tell`, if any, when it goes.
struct TellOnExit {
  const std::function<void()>& tell;
  ~TellOnExit() {
    if (tell) tell();
  }
};

// The share of the budget one request's body holds, given back when it ends.
class Reservation {
 public:
  explicit Reservation(BodyBudget& budget) : budget_(budget) {}
  ~Reservation() {
    if (bytes_ > 0) budget_.Give(bytes_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  bool Grow(std::uint64_t to, std::chrono::milliseconds wait) {
    if (to <= bytes_) return true;
    if (!budget_.Take(to - bytes_, wait)) return false;
    bytes_ = to;
    return true;
  }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  BodyBudget& budget_;
  std::uint64_t bytes_ = 0;
};

// A chunked body's share grows by at least this much at a time.
constexpr std::uint64_t kBodyStep = 64 << 10;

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
  // Connection threads by client, and behind a trusted proxy the requests in flight
  // by the client it forwarded.
  std::unordered_map<std::string, unsigned> perAddress;
  BodyBudget bodies;
  HandlerPlaces handlerPlaces;
  std::atomic<bool> stopping = false;
  Result<TrustedProxies> proxies;

  State(Handler h, ServerOptions o)
      : handler(std::move(h)),
        options(std::move(o)),
        bodies(options.bodyMemoryBytes),
        handlerPlaces(options.handlersAtOnce, options.onWaitForHandler),
        proxies(TrustedProxies::Parse(options.trustedProxies)) {
    if (!options.clock) options.clock = [] { return std::chrono::system_clock::now(); };
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~State() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // `proxied`: the peer is a trusted proxy, whose requests count by their client.
  void serveConnection(int fd, Connection& connection, std::string remote, bool proxied);
  // Takes one of the places of the client with `key` (a connection, or a request a
  // proxy forwarded); false when it has none left. Under the mutex.
  bool take(const std::string& key) {
    auto found = perAddress.find(key);
    unsigned held = found == perAddress.end() ? 0 : found->second;
    if (held >= options.maxConnectionsPerAddress) return false;
    ++perAddress[key];
    return true;
  }
  // Gives back a place that take gave; under the mutex.
  void release(const std::string& key) {
    auto found = perAddress.find(key);
    if (found != perAddress.end() && --found->second == 0) perAddress.erase(found);
  }
  void reject(int fd, const std::string& remote);

  // The place of a request a proxy forwarded, given back when it is destroyed.
  class ForwardedPlace {
   public:
    ForwardedPlace(State& state, std::string key) : state_(state), key_(std::move(key)) {}
    ForwardedPlace(const ForwardedPlace&) = delete;
    ForwardedPlace& operator=(const ForwardedPlace&) = delete;
    ~ForwardedPlace() {
      std::lock_guard lock(state_.mutex);
      state_.release(key_);
    }

   private:
    State& state_;
    std::string key_;
  };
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
  std::string_view shared = w.Shared();
  const ResponseWriter::FilePart* file = w.File();
  std::uint64_t length = w.BytesWritten();
  bool withBody = bodyAllowed(status);
  if (withBody && !hasType && (!body.empty() || !shared.empty())) {
    // Sniffed from the first bytes of the body, whichever part they are in.
    constexpr std::size_t kSniffBytes = 512;
    std::string start = body.substr(0, kSniffBytes);
    start += shared.substr(0, kSniffBytes - start.size());
    head += "Content-Type: ";
    head += DetectContentType(start);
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
    if (isHead && length == 0 && !declaredLength.empty()) {
      appendSanitized(head, declaredLength);
    } else {
      appendNumber(head, length);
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
  bool sendBody = withBody && !isHead;
  stream.WriteAll({head, sendBody ? std::string_view(body) : std::string_view{},
                   sendBody ? shared : std::string_view{}},
                  ec);
  if (!ec && file != nullptr && sendBody) stream.SendFile(file->fd, file->offset, file->length, ec);
}

// The header rules that decide where a request ends, beyond what the parser checks;
// 0 when the header is sound. A Transfer-Encoding that does not end in chunked
// leaves the body's length unknown, and taking it as no body would read the body as
// the next request.
unsigned checkFraming(const bhttp::request<bhttp::string_body>& message, bool chunked) {
  auto hosts = message.count(bhttp::field::host);
  if (message.version() == 11 && hosts == 0) return 400;
  if (hosts > 1) return 400;
  if (message.find(bhttp::field::transfer_encoding) != message.end() && !chunked) return 400;
  return 0;
}

// Copies what the parser has read of the request line, for the log of a refusal.
void noteRequest(Request& seen, const bhttp::request<bhttp::string_body>& message) {
  if (message.method_string().empty()) return;
  seen.method = std::string(message.method_string());
  seen.target = std::string(message.target());
  seen.proto = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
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

void Server::State::serveConnection(int fd, Connection& connection, std::string remote,
                                    bool proxied) {
  Stream stream(fd);
  beast::flat_buffer buffer;
  std::string head;
  // What is known of the request being read, for the log of a refusal.
  Request seen;
  seen.remoteAddr = remote;
  auto failWith = [&](unsigned status, bool logged = false) {
    if (status == 0) return;
    if (options.refused && !logged) {
      if (seen.arrival == std::chrono::system_clock::time_point{}) seen.arrival = options.clock();
      options.refused(seen, status, errorBody(status).size());
    }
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
    if (options.refused) {
      seen = Request{};
      seen.remoteAddr = remote;
    }
    // The whole request has the read time-out; its header, from its first byte
    // on, the shorter header time-out.
    auto headerLimit = std::min(options.headerTimeout, options.readTimeout);
    auto begun = Clock::now();
    bool idle = connection.waiting;
    if (idle) {
      stream.SetDeadline(begun + options.readTimeout, headerLimit);
    } else {
      stream.SetDeadline(begun + headerLimit);
    }
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(options.maxHeaderBytes);
    parser.body_limit(options.maxBodyBytes);
    beast::error_code ec;
    try {
      bhttp::read_header(stream, buffer, parser, ec);
    } catch (const std::length_error&) {
      // The parser's fields take no single value beyond 64 KiB.
      connection.waiting = false;
      return failWith(431);
    }
    connection.waiting = false;
    if (options.refused) noteRequest(seen, parser.get());
    if (ec) {
      // A keep-alive connection that stays idle, or closes, just ends.
      bool partial = parser.got_some() || buffer.size() > 0;
      if (ec == asio::error::timed_out && !partial) return;
      if (ec == bhttp::error::bad_version && namesOtherVersion(buffer, seen)) return failWith(505);
      return failWith(statusForReadError(ec));
    }
    if (idle && stream.FirstByteAt() > begun) begun = stream.FirstByteAt();
    auto arrival = options.clock();
    auto& message = parser.get();
    seen.arrival = arrival;
    if (message.version() != 10 && message.version() != 11) return failWith(505);
    if (auto error = checkFraming(message, parser.chunked())) return failWith(error);
    bool keepAlive = message.keep_alive();
    bool http10 = message.version() == 10;
    Request request = toRequest(message, remote);
    request.arrival = arrival;
    if (!ParseTarget(request)) return failWith(400);
    std::string_view peerHost = RemoteHost(remote);
    request.clientAddr = proxied ? proxies->ClientOf(request.header, peerHost) : peerHost;
    // Before the request's place and memory, so that it tells once they are given back.
    TellOnExit givenBack{options.onGivenBack};
    // A proxy's connection carries many clients' requests: each counts for its client
    // until it is answered.
    std::optional<ForwardedPlace> place;
    if (proxied) {
      std::string key = "forwarded " + request.clientAddr;
      std::unique_lock lock(mutex);
      if (!take(key)) {
        lock.unlock();
        return failWith(503);
      }
      place.emplace(*this, std::move(key));
    }

    // The body, read when wanted: at once, or when the handler asks for it (after the
    // gate, say), so that a refused request's body is never read.
    Reservation reservation(bodies);
    bool bodyPending = !parser.is_done();
    bool bodyLost = false;  // the socket failed while reading it
    auto readBody = [&](std::uint64_t limit) -> Result<void> {
      auto refuse = [&](unsigned status) -> Result<void> {
        request.refusedWith = status;
        if (status == 0) bodyLost = true;
        return Error{ErrorCode::kUnavailable, "http: request body not read"};
      };
      limit = std::min(limit, options.maxBodyBytes);
      auto announced = parser.content_length();
      if (announced && *announced > limit) return refuse(413);
      // An announced body is counted whole before it is read, a chunked one as it grows.
      if (!reservation.Grow(announced.value_or(kBodyStep), options.bodyMemoryWait))
        return refuse(503);
      if (beast::iequals(message[bhttp::field::expect], "100-continue") && !http10) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.SetDeadline(Clock::now() + options.writeTimeout);
        stream.WriteAll({kContinue}, ec);
        if (ec) return refuse(0);
        begun = Clock::now();
      }
      stream.SetDeadline(begun + options.readTimeout);
      parser.body_limit(limit);
      while (!parser.is_done()) {
        bhttp::read_some(stream, buffer, parser, ec);
        if (ec) return refuse(statusForReadError(ec));
        std::uint64_t held = parser.get().body().capacity();
        if (held > reservation.Bytes() &&
            !reservation.Grow(std::max(held, reservation.Bytes() + kBodyStep),
                              options.bodyMemoryWait)) {
          return refuse(503);
        }
      }
      request.body = std::move(parser.get().body());
      bodyPending = false;
      return {};
    };
    if (bodyPending && !options.deferBody && !readBody(options.maxBodyBytes)) {
      if (!bodyLost) failWith(request.refusedWith);
      return;
    }
    if (bodyPending) request.bodyReader = readBody;

    ResponseWriter w;
    try {
      HandlerPlaces::Held place(handlerPlaces);
      handler(w, request);
    } catch (const std::exception& failure) {
      log::Printf("http: failure serving {}: {}", remote, failure.what());
      return failWith(500, true);
    } catch (...) {
      log::Printf("http: failure serving {}", remote);
      return failWith(500, true);
    }
    if (bodyLost) return;
    if (request.refusedWith != 0) return failWith(request.refusedWith);
    if (EqualFold(w.SentHeader().Get("Connection"), "close")) keepAlive = false;
    if (stopping.load(std::memory_order_relaxed)) keepAlive = false;
    // A body left unread cannot be told from the next request.
    if (bodyPending) keepAlive = false;
    writeAnswer(stream, head, w, request.method == "HEAD", keepAlive, http10, options, ec);
    if (!ec && bodyPending) lingeringClose(fd, stream);
    if (ec || !keepAlive) return;
  }
}

void Server::State::reject(int fd, const std::string& remote) {
  // Over the cap: answer on the accepting thread without blocking it. The answer is
  // small enough for the socket's send buffer.
  if (options.refused) {
    Request seen;
    seen.remoteAddr = remote;
    seen.arrival = options.clock();
    options.refused(seen, 503, errorBody(503).size());
  }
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
  if (!s.proxies) return s.proxies.error();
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
  return acceptUntil(std::nullopt);
}

Result<void> Server::acceptUntil(std::optional<std::chrono::steady_clock::time_point> until) {
  auto& s = *state_;
  if (!s.acceptor.is_open())
    return Error{ErrorCode::kUnavailable, "http: the server is not listening"};
  int listenFd = s.acceptor.native_handle();
  for (;;) {
    int timeout = -1;
    if (until) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      timeout = static_cast<int>(left.count());
    }
    pollfd entries[2] = {{listenFd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
    int ready = ::poll(entries, 2, timeout);
    if (ready == 0) continue;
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
    std::string key = addressKey(address, length);
    // A trusted proxy's connections are its clients': they count by request instead.
    bool proxied = !key.empty() && s.proxies->Contains(key);
    {
      std::unique_lock lock(s.mutex);
      if (s.stopping) {
        lock.unlock();
        ::close(fd);
        return {};
      }
      if (s.threads >= s.options.maxConnections || (!proxied && !s.take(key))) {
        lock.unlock();
        s.reject(fd, formatRemote(address, length));
        continue;
      }
      ++s.threads;
    }
    std::string remote = formatRemote(address, length);
    try {
      std::thread([&s, fd, key, proxied, remote = std::move(remote)]() mutable {
        Connection connection;
        {
          std::lock_guard lock(s.mutex);
          s.open.emplace(fd, &connection);
          // Shut down before the thread registered: this connection waits for nothing.
          if (s.stopping) ::shutdown(fd, SHUT_RDWR);
        }
        try {
          s.serveConnection(fd, connection, std::move(remote), proxied);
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
        if (!proxied) s.release(key);
        if (s.options.onGivenBack) s.options.onGivenBack();
        if (--s.threads == 0) s.idle.notify_all();
      }).detach();
    } catch (const std::system_error& failure) {
      log::Printf("http: cannot start a connection thread: {}", failure.what());
      std::lock_guard lock(s.mutex);
      if (!proxied) s.release(key);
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
  if (s.options.onListenerClosed) s.options.onListenerClosed();

  std::unique_lock lock(s.mutex);
  if (s.idle.wait_for(lock, s.options.shutdownTimeout, [&] { return s.threads == 0; })) return;
  log::Printf("http: {} connections still busy after the shutdown time limit; closing them",
              s.threads);
  for (const auto& entry : s.open) ::shutdown(entry.first, SHUT_RDWR);
  s.idle.wait(lock, [&] { return s.threads == 0; });
}

Result<void> Server::ServeUntilSignal() {
  auto& s = *state_;
  Result<void> served = [&] {
    SignalWake wake(s.wakeFd);
    return Run();
  }();
  // A signal ended the loop, not Stop or Shutdown: serve on for the drain time.
  if (served && !s.stopping && s.options.drainTime.count() > 0) {
    std::uint64_t signals = 0;
    [[maybe_unused]] auto taken = ::read(s.wakeFd, &signals, sizeof signals);
    log::Printf("http: shutting down in {} ms; serving until then", s.options.drainTime.count());
    if (s.options.onDrain) s.options.onDrain();
    served = acceptUntil(std::chrono::steady_clock::now() + s.options.drainTime);
  }
  Shutdown();
  return served;
}

Result<void> Serve(const ServerOptions& options, Handler handler) {
  Server server(std::move(handler), options);
  if (auto listening = server.Listen(); !listening) return listening;
  return server.ServeUntilSignal();
}

}  // namespace zeltra::http

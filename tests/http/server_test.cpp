#include "platform/http/server.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"
#include "test_client.hpp"

namespace zeltra::http {
namespace {

using testing::Client;
using testing::Req;
using testing::TestServer;

// Answers with what it received, one field a line.
void echo(ResponseWriter& w, Request& r) {
  w.Header().Set("Content-Type", "text/plain");
  w.Write("method=" + r.method + "\n");
  w.Write("target=" + r.target + "\n");
  w.Write("path=" + r.path + "\n");
  w.Write("query=" + r.rawQuery + "\n");
  w.Write("proto=" + r.proto + "\n");
  w.Write("remote=" + r.remoteAddr + "\n");
  w.Write("x=" + r.header.Get("X-Test") + "\n");
  w.Write("body=" + r.body + "\n");
}

// What the server's threads have given back (ServerOptions::onGivenBack): what an
// ended request or connection held (a place, its body's memory) is free once its
// thread on the server gets to it, which on a busy machine takes a while.
class GivenBack {
 public:
  // Made before the server, which tells it.
  explicit GivenBack(ServerOptions& options) {
    options.onGivenBack = [this] {
      {
        std::lock_guard lock(mutex_);
        ++count_;
      }
      changed_.notify_all();
    };
  }

  // True once `request` on a new connection (from `from`, when given) is answered
  // with 200; tried again each time the server has given something back.
  bool ServedSoon(std::uint16_t port, const std::string& request = Req("GET", "/"),
                  const char* from = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::uint64_t seen = count();
      Client next(port, std::chrono::seconds(5), from);
      auto answer = next.RoundTrip(request);
      if (answer && answer->status == 200) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return count_ > seen; })) return false;
    }
  }

 private:
  std::uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

TEST(Server, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer server(echo);
  Client client(server.Port());
  std::string remote;
  for (int i = 0; i < 3; ++i) {
    auto answer = client.RoundTrip(Req("GET", "/n/" + std::to_string(i)));
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200u);
    EXPECT_TRUE(answer->keepAlive);
    EXPECT_NE(answer->body.find("path=/n/" + std::to_string(i) + "\n"), std::string::npos);
    auto at = answer->body.find("remote=");
    std::string line = answer->body.substr(at, answer->body.find('\n', at) - at);
    if (i == 0) remote = line;
    EXPECT_EQ(line, remote) << "one connection, one client address";
  }
  EXPECT_EQ(remote.rfind("remote=127.0.0.1:", 0), 0u) << remote;

  // Pipelined: both requests in one write, answered in order.
  ASSERT_TRUE(client.Send(Req("GET", "/first") + Req("GET", "/second")));
  auto first = client.Read();
  auto second = client.Read();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->body.find("path=/first\n"), std::string::npos);
  EXPECT_NE(second->body.find("path=/second\n"), std::string::npos);
}

TEST(Server, RequestFieldsComeFromTheRequest) {
  TestServer server(echo);
  Client client(server.Port());
  auto answer = client.RoundTrip(
      "POST /a%20b/c%2Fd?x=%41&y=1 HTTP/1.1\r\nHost: t\r\nX-Test: yes\r\nContent-Length: "
      "5\r\n\r\nhello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body.substr(0, answer->body.find("remote=")),
            "method=POST\ntarget=/a%20b/c%2Fd?x=%41&y=1\npath=/a "
            "b/c/d\nquery=x=%41&y=1\nproto=HTTP/1.1\n");
  EXPECT_NE(answer->body.find("x=yes\nbody=hello\n"), std::string::npos);
  EXPECT_EQ(answer->Get("content-length"), std::to_string(answer->body.size()));
  EXPECT_FALSE(answer->Get("date").empty());
}

TEST(Server, ChunkedBodyIsReadWhole) {
  TestServer server(echo);
  Client client(server.Port());
  auto answer = client.RoundTrip(
      "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("body=abcde\n"), std::string::npos);
}

TEST(Server, HTTP10ClosesUnlessAskedToKeepAlive) {
  TestServer server(echo);
  {
    Client client(server.Port());
    auto answer = client.RoundTrip("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("proto=HTTP/1.0\n"), std::string::npos);
    EXPECT_TRUE(client.ClosedByPeer());
  }
  Client client(server.Port());
  auto answer = client.RoundTrip("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Get("connection"), "keep-alive");
  EXPECT_TRUE(client.RoundTrip("GET /again HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
}

TEST(Server, ConnectionCloseIsHonoured) {
  TestServer server(echo);
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/", "Connection: close\r\n"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Get("connection"), "close");
  EXPECT_TRUE(client.ClosedByPeer());
}

TEST(Server, HeadAnswersCarryNoBody) {
  TestServer server([](ResponseWriter& w, Request&) { w.Write("twelve bytes"); });
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("HEAD", "/"), true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Get("content-length"), "12");
  EXPECT_EQ(answer->body, "");
  // The connection is still in step: a following GET gets its own body.
  auto get = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "twelve bytes");
  EXPECT_EQ(get->Get("content-type"), "text/plain; charset=utf-8") << "sniffed";
}

// Bytes handed over by WriteShared follow what Write wrote, counted in the length and
// sniffed for the type like any others.
TEST(Server, SharedBytesFollowTheWrittenOnes) {
  auto kept = std::make_shared<const std::string>("--plain--");
  TestServer server([&](ResponseWriter& w, Request& r) {
    if (r.path == "/both") w.Write("<p>");
    w.WriteShared(kept, 2, 5);
    EXPECT_EQ(w.BytesWritten(), r.path == "/both" ? 8u : 5u);
  });
  Client client(server.Port());
  struct Case {
    std::string path, body, type;
  };
  const Case cases[] = {
      {"/both", "<p>plain", "text/html; charset=utf-8"},
      {"/alone", "plain", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto answer = client.RoundTrip(Req("GET", c.path));
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
    EXPECT_EQ(answer->Get("content-length"), std::to_string(c.body.size())) << c.path;
    EXPECT_EQ(answer->Get("content-type"), c.type) << c.path;
  }
  auto head = client.RoundTrip(Req("HEAD", "/alone"), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Get("content-length"), "5");
  EXPECT_EQ(head->body, "");
}

TEST(Server, NoContentAndNotModifiedHaveNoLength) {
  TestServer server(
      [](ResponseWriter& w, Request& r) { w.WriteHeader(r.path == "/204" ? 204 : 304); });
  Client client(server.Port());
  for (std::string code : {"204", "304"}) {
    auto answer = client.RoundTrip(Req("GET", "/" + code));
    ASSERT_TRUE(answer) << code;
    EXPECT_EQ(std::to_string(answer->status), code);
    EXPECT_EQ(answer->Get("content-length"), "");
  }
}

TEST(Server, HeaderValuesCannotSplitTheAnswer) {
  TestServer server([](ResponseWriter& w, Request&) {
    w.Header().Set("X-Echo", "a\r\nX-Injected: 1\r\n\r\nbody");
    w.Header().Set("Bad Name", "x");
    w.Write("ok");
  });
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Get("x-injected"), "");
  EXPECT_EQ(answer->Get("x-echo"), "a  X-Injected: 1    body");
  EXPECT_EQ(answer->body, "ok");
  EXPECT_TRUE(client.RoundTrip(Req("GET", "/"))) << "the connection stays in step";
}

TEST(Server, ExpectContinueGetsInterimAnswer) {
  TestServer server(echo);
  Client client(server.Port());
  ASSERT_TRUE(client.Send(
      "PUT /up HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  auto interim = client.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100u);
  ASSERT_TRUE(client.Send("data"));
  auto answer = client.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_NE(answer->body.find("body=data\n"), std::string::npos);
}

TEST(Server, MalformedRequestsAre400AndClosed) {
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
  };
  const Case cases[] = {
      {"not http", "HELLO THERE\r\n\r\n", 400},
      {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"bad escape in path", "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"space in target", "GET /a b HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost: t\r\nBroken\r\n\r\n", 400},
      {"bad Content-Length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: ten\r\n\r\n", 400},
      {"two Content-Lengths",
       "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"bad chunk", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"relative target", "GET a/b HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"not version 1", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 505},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two Hosts in HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      // A body whose end cannot be known: read as none, the bytes after the header
      // would be taken for the next request.
      {"Transfer-Encoding not ending in chunked",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n" + Req("GET", "/smuggled"),
       400},
      {"chunked before another coding",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, "
       "gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400},
      {"chunked then another coding in a second field",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "gzip\r\n\r\n",
       400},
  };
  TestServer server(echo);
  for (const auto& c : cases) {
    Client client(server.Port());
    auto answer = client.RoundTrip(c.request);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_FALSE(answer->keepAlive) << c.name;
    EXPECT_TRUE(client.ClosedByPeer()) << c.name;
  }
}

TEST(Server, OversizedHeaderIs431) {
  ServerOptions options;
  options.maxHeaderBytes = 1024;
  TestServer server(echo, options);
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/", "X-Big: " + std::string(2000, 'a') + "\r\n"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431u);
  EXPECT_TRUE(client.ClosedByPeer());

  Client longTarget(server.Port());
  answer = longTarget.RoundTrip(Req("GET", "/" + std::string(2000, 'p')));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431u);
}

// One field value longer than the parser takes is answered, not dropped.
TEST(Server, OversizedFieldValueIs431) {
  TestServer server(echo);
  for (std::size_t size : {std::size_t(70) << 10, std::size_t(900) << 10}) {
    Client client(server.Port());
    auto answer = client.RoundTrip(Req("GET", "/", "X-Big: " + std::string(size, 'a') + "\r\n"));
    ASSERT_TRUE(answer) << size;
    EXPECT_EQ(answer->status, 431u) << size;
    EXPECT_TRUE(client.ClosedByPeer()) << size;
  }
}

TEST(Server, OversizedBodyIs413) {
  ServerOptions options;
  options.maxBodyBytes = 1000;
  bool reached = false;
  TestServer server([&](ResponseWriter& w, Request&) { reached = true, w.Write("ok"); }, options);
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      // Refused from the announced length, before any of the body is sent.
      {"announced", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n"},
      {"chunked", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" +
                      std::string(2000, 'b') + "\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    Client client(server.Port());
    auto answer = client.RoundTrip(c.request);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, 413u) << c.name;
    EXPECT_TRUE(client.ClosedByPeer()) << c.name;
  }
  EXPECT_FALSE(reached);

  Client client(server.Port());
  auto fits = client.RoundTrip("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n" +
                               std::string(1000, 'c'));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200u);
}

TEST(Server, SlowClientsAreTimedOut) {
  ServerOptions options;
  options.readTimeout = std::chrono::milliseconds(300);
  TestServer server(echo, options);

  // A request begun but not finished in time is answered 408.
  Client partial(server.Port());
  ASSERT_TRUE(partial.Send("GET / HTTP/1.1\r\nHo"));
  auto answer = partial.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408u);
  EXPECT_TRUE(partial.ClosedByPeer());

  // A body that stalls likewise.
  Client body(server.Port());
  ASSERT_TRUE(body.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc"));
  answer = body.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408u);

  // Trickling bytes does not extend the deadline: it covers the whole request.
  Client trickle(server.Port());
  bool closed = false;
  for (char c : std::string("GET / HTTP/1.1\r\nHost: t\r\nX-Slow: aaaaaaaaaaaaaaaaaaaa")) {
    if (!trickle.Send(std::string(1, c))) {
      closed = true;
      break;
    }
    // A client that is slow in real time: the deadline is the socket's, not a clock's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!closed) {
    answer = trickle.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408u);
  }

  // An idle keep-alive connection is closed without an answer.
  Client idle(server.Port());
  ASSERT_TRUE(idle.RoundTrip(Req("GET", "/")));
  EXPECT_TRUE(idle.ClosedByPeer());
}

TEST(Server, ConnectionsBeyondTheCapAre503) {
  ServerOptions options;
  options.maxConnections = 2;
  GivenBack givenBack(options);
  TestServer server(echo, options);
  auto first = std::make_unique<Client>(server.Port());
  Client second(server.Port());
  // Both are served, which also makes sure both were accepted.
  ASSERT_TRUE(first->RoundTrip(Req("GET", "/")));
  ASSERT_TRUE(second.RoundTrip(Req("GET", "/")));

  Client third(server.Port());
  auto refused = third.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503u);
  EXPECT_TRUE(third.ClosedByPeer());

  // Once a connection ends there is room again.
  first.reset();
  EXPECT_TRUE(givenBack.ServedSoon(server.Port()));
}

// With the body left to the handler, a request it refuses costs no reading; one it
// reads is held to the limit it asks for.
TEST(Server, DeferredBodyIsReadOnlyWhenAsked) {
  ServerOptions options;
  options.deferBody = true;
  TestServer server(
      [](ResponseWriter& w, Request& r) {
        if (r.header.Get("X-Read") == "yes" && !r.ReadBody(10)) return;
        w.Write("body=" + r.body);
      },
      options);
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;
    bool keptOpen;
  };
  const Case cases[] = {
      {"read", "POST / HTTP/1.1\r\nHost: t\r\nX-Read: yes\r\nContent-Length: 5\r\n\r\nhello", 200,
       "body=hello", true},
      {"left unread", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello", 200,
       "body=", false},
      {"over the handler's limit",
       "POST / HTTP/1.1\r\nHost: t\r\nX-Read: yes\r\nContent-Length: 20\r\n\r\n", 413,
       "413 Request Entity Too Large", false},
      {"chunked over the handler's limit",
       "POST / HTTP/1.1\r\nHost: t\r\nX-Read: yes\r\nTransfer-Encoding: chunked\r\n\r\n"
       "14\r\n" +
           std::string(20, 'x') + "\r\n0\r\n\r\n",
       413, "413 Request Entity Too Large", false},
      // Nothing asked the client to go on, so it need not send the body.
      {"unread with Expect",
       "POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", 200,
       "body=", false},
  };
  for (const auto& c : cases) {
    Client client(server.Port());
    auto answer = client.RoundTrip(c.request);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body, c.body) << c.name;
    EXPECT_EQ(answer->keepAlive, c.keptOpen) << c.name;
  }
}

// Bodies in flight share a memory budget: one that does not fit waits, then is
// refused with 503; once the others are done it fits again.
TEST(Server, BodiesBeyondTheMemoryBudgetAre503) {
  ServerOptions options;
  options.bodyMemoryBytes = 1000;
  options.bodyMemoryWait = std::chrono::milliseconds(200);
  GivenBack givenBack(options);
  TestServer server(echo, options);
  Client holder(server.Port());
  // "100 Continue" comes once the body's share of the budget is held.
  auto goOn = holder.RoundTrip(
      "POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 800\r\n\r\n");
  ASSERT_TRUE(goOn);
  ASSERT_EQ(goOn->status, 100u);
  ASSERT_TRUE(holder.Send("abc"));

  const std::string second =
      "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 800\r\n\r\n" + std::string(800, 'b');
  Client refused(server.Port());
  auto answer = refused.RoundTrip(second);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503u);

  answer = holder.RoundTrip(std::string(797, 'a'));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_TRUE(givenBack.ServedSoon(server.Port(), second));
}

// With a cap on the handlers that run at once, the requests beyond it wait their
// turn instead of running alongside, and every one is answered.
TEST(Server, HandlersBeyondTheCapWaitTheirTurn) {
  ServerOptions options;
  options.handlersAtOnce = 2;
  std::atomic<int> running = 0, most = 0, entered = 0, waits = 0;
  std::latch twoIn{2}, fourWaiting{4}, release{1};
  options.onWaitForHandler = [&] {
    if (++waits <= 4) fourWaiting.count_down();
  };
  TestServer server(
      [&](ResponseWriter& w, Request&) {
        int now = ++running;
        most = std::max(most.load(), now);
        if (++entered <= 2) {
          twoIn.count_down();
          release.wait();
        }
        --running;
        w.Write("done");
      },
      options);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<Client>(server.Port()));
    ASSERT_TRUE(clients.back()->Send(Req("GET", "/")));
  }
  // Two hold their places; the other four wait for one and have not begun.
  twoIn.wait();
  fourWaiting.wait();
  EXPECT_EQ(entered.load(), 2);
  release.count_down();
  for (auto& client : clients) {
    auto answer = client->Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "done");
  }
  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(entered.load(), 6);
}

// Slow clients of one host fill that host's places, not everyone's: another
// address is still served at once.
TEST(Server, OneAddressCannotTakeEveryConnection) {
  ServerOptions options;
  options.maxConnectionsPerAddress = 4;
  GivenBack givenBack(options);
  TestServer server(echo, options);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Client>(server.Port(), std::chrono::seconds(5), "127.0.0.2"));
    // Answered, so accepted: it holds its place before the next is tried.
    ASSERT_TRUE(slow.back()->RoundTrip(Req("GET", "/")));
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: t\r\nX-Slow: a"));
  }
  Client over(server.Port(), std::chrono::seconds(5), "127.0.0.2");
  auto refused = over.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503u);

  for (const char* other : {"127.0.0.3", "127.0.0.1"}) {
    Client client(server.Port(), std::chrono::seconds(5), other);
    auto answer = client.RoundTrip(Req("GET", "/"));
    ASSERT_TRUE(answer) << other;
    EXPECT_EQ(answer->status, 200u) << other;
  }

  // A place given up is free again for its host.
  slow.pop_back();
  EXPECT_TRUE(givenBack.ServedSoon(server.Port(), Req("GET", "/"), "127.0.0.2"));
}

// Behind a trusted proxy the client is the right-most address of X-Forwarded-For
// that is no proxy; from any other peer the header changes nothing.
TEST(Server, TheClientBehindATrustedProxyIsTheOneItForwarded) {
  ServerOptions options;
  options.trustedProxies = {"127.0.0.2", " 127.0.0.3 ", "::1"};
  TestServer server([](ResponseWriter& w, Request& r) { w.Write(r.clientAddr); }, options);
  struct Case {
    const char* from;
    std::string forwarded;  // header lines
    std::string client;
  };
  auto xff = [](const char* value) { return "X-Forwarded-For: " + std::string(value) + "\r\n"; };
  const Case cases[] = {
      {"127.0.0.5", "", "127.0.0.5"},
      {"127.0.0.5", xff("203.0.113.1"), "127.0.0.5"},
      {"127.0.0.2", "", "127.0.0.2"},
      {"127.0.0.2", xff(""), "127.0.0.2"},
      {"127.0.0.2", xff("203.0.113.1"), "203.0.113.1"},
      {"127.0.0.2", xff("10.9.9.9, 203.0.113.1"), "203.0.113.1"},
      {"127.0.0.2", xff("203.0.113.1,127.0.0.3 , 127.0.0.2"), "203.0.113.1"},
      {"127.0.0.2", xff("203.0.113.1") + xff("203.0.113.2"), "203.0.113.2"},
      {"127.0.0.2", xff("127.0.0.3, ::1"), "127.0.0.3"},
      {"127.0.0.2", xff("::ffff:203.0.113.3"), "203.0.113.3"},
      {"127.0.0.2", xff("[2001:db8::1]"), "2001:db8::1"},
      {"127.0.0.2", xff("2001:DB8:0::2"), "2001:db8::2"},
      {"127.0.0.2", xff("unknown"), "unknown"},
      {"127.0.0.3", xff("203.0.113.4"), "203.0.113.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.forwarded);
    Client client(server.Port(), std::chrono::seconds(5), c.from);
    auto answer = client.RoundTrip(Req("GET", "/", c.forwarded));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, c.client);
  }
}

// The proxy's connections are not one host's: the cap on one address counts each
// forwarded client's requests in flight instead.
TEST(Server, ThePerAddressCapCountsTheClientsBehindAProxy) {
  ServerOptions options;
  options.maxConnectionsPerAddress = 2;
  options.trustedProxies = {"127.0.0.2"};
  std::latch entered(2);
  std::latch released(1);
  GivenBack givenBack(options);
  TestServer server(
      [&](ResponseWriter& w, Request& r) {
        if (r.path == "/hold") {
          entered.count_down();
          released.wait();
        }
        w.Write(r.clientAddr);
      },
      options);
  const std::string one = "X-Forwarded-For: 203.0.113.1\r\n";
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<Client>(server.Port(), std::chrono::seconds(5), "127.0.0.2"));
    ASSERT_TRUE(held.back()->Send(Req("GET", "/hold", one)));
  }
  entered.wait();
  // The proxy holds more connections than one address may, each for another client.
  for (const char* other : {"203.0.113.2", "203.0.113.3"}) {
    Client client(server.Port(), std::chrono::seconds(5), "127.0.0.2");
    auto answer =
        client.RoundTrip(Req("GET", "/", "X-Forwarded-For: " + std::string(other) + "\r\n"));
    ASSERT_TRUE(answer) << other;
    EXPECT_EQ(answer->status, 200u) << other;
  }
  Client over(server.Port(), std::chrono::seconds(5), "127.0.0.2");
  auto refused = over.RoundTrip(Req("GET", "/", one));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503u);
  released.count_down();
  for (auto& client : held) {
    auto answer = client->Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
  }
  EXPECT_TRUE(givenBack.ServedSoon(server.Port(), Req("GET", "/", one), "127.0.0.2"));
}

TEST(Server, ListeningFailsOnATrustedProxyThatIsNoAddress) {
  ServerOptions options;
  options.host = "127.0.0.1";
  options.trustedProxies = {"proxy.example"};
  Server server(echo, options);
  auto listened = server.Listen();
  ASSERT_FALSE(listened);
  EXPECT_EQ(listened.error().message, "http: trusted proxy 'proxy.example' is not an IP address");
}

// The header has a time limit of its own, shorter than the read time-out that the
// body keeps; waiting on an idle connection is not part of it.
TEST(Server, HeaderHasItsOwnTimeLimit) {
  ServerOptions options;
  options.headerTimeout = std::chrono::milliseconds(300);
  options.readTimeout = std::chrono::seconds(3);
  TestServer server(echo, options);

  Client slowHeader(server.Port());
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(slowHeader.Send("GET / HTTP/1.1\r\nHost: t\r\n"));
  auto answer = slowHeader.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  Client slowBody(server.Port());
  ASSERT_TRUE(slowBody.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 6\r\n\r\nabc"));
  // Slow in real time: the limits are the socket's deadlines, not a clock's.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  answer = slowBody.RoundTrip("def");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_NE(answer->body.find("body=abcdef\n"), std::string::npos);

  // Idle on a kept-alive connection for longer than the header limit (in real time,
  // as the socket's deadline counts it), then a request: served.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  answer = slowBody.RoundTrip(Req("GET", "/again"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
}

// Lowers the process's descriptor limit to the lowest free descriptor, so that no
// new one can be made: the server cannot accept (it retries after a pause) and
// connections wait in its queue.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    // The server logs that it is out of descriptors. That line's path is taken once
    // before: the sanitizers check a virtual call the first time they meet it with a
    // pipe, which cannot be made then, and would report a fault that is not there.
    log::Print("server test: the process's descriptors run out for a moment");
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit saved_{};
};

// The accepting thread reads what a refused client has sent, so that closing does not
// reset the connection before the 503 is read, but only up to a cap: a client that
// sends without end must not hold up every new connection. Beyond the cap the
// connection is reset.
TEST(Server, ARefusedConnectionIsReadOnlyUpToACap) {
  struct Case {
    std::size_t sent;
    bool reset;
  };
  const Case cases[] = {{1000, false}, {96 << 10, true}};
  for (const auto& c : cases) {
    ServerOptions options;
    options.maxConnections = 1;
    TestServer server(echo, options);
    Client holder(server.Port());
    ASSERT_TRUE(holder.RoundTrip(Req("GET", "/")));

    // Refused with all its bytes already waiting, as a client on a fast network is.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    {
      NoFreeDescriptors full;
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(server.Port());
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      std::string request = "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000000\r\n\r\n";
      request.resize(c.sent, 'x');
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(request.size()));
    }
    // Read to the end of the stream, then see whether a reset follows.
    pollfd entry{fd, POLLIN, 0};
    char scratch[4096];
    ssize_t n = 1;
    while (n > 0 && ::poll(&entry, 1, 5000) == 1) n = ::recv(fd, scratch, sizeof scratch, 0);
    int error = n < 0 ? errno : 0;
    pollfd failure{fd, 0, 0};
    if (n == 0 && ::poll(&failure, 1, 1000) == 1) {
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    ::close(fd);
    // A reset after the end of the stream reads as EPIPE.
    EXPECT_EQ(error == ECONNRESET || error == EPIPE, c.reset)
        << c.sent << " bytes; error " << error;
  }
}

TEST(Server, HandlerFailureWithoutGuardIs500AndClose) {
  TestServer server([](ResponseWriter&, Request&) { throw std::runtime_error("boom"); });
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_TRUE(client.ClosedByPeer());
}

TEST(Server, ClientLeavingMidRequestCostsNothing) {
  ServerOptions options;
  options.maxConnections = 1;
  GivenBack givenBack(options);
  TestServer server(echo, options);
  {
    Client leaving(server.Port());
    ASSERT_TRUE(leaving.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\nabc"));
  }
  // The one slot is free again as soon as the server sees the close.
  EXPECT_TRUE(givenBack.ServedSoon(server.Port()));
}

TEST(Server, StopEndsOpenConnections) {
  auto server = std::make_unique<TestServer>(echo);
  Client idle(server->Port());
  ASSERT_TRUE(idle.RoundTrip(Req("GET", "/")));
  auto started = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(idle.ClosedByPeer());
}

// A handler that answers only when the test lets it.
class Gate {
 public:
  Handler Handle() {
    return [this](ResponseWriter& w, Request&) {
      entered_.count_down();
      released_.wait();
      w.Write("done");
    };
  }
  void WaitUntilEntered() { entered_.wait(); }
  void Release() { released_.count_down(); }

 private:
  std::latch entered_{1};
  std::latch released_{1};
};

bool refused(std::uint16_t port) {
  try {
    Client client(port);
    return false;
  } catch (const std::runtime_error&) {
    return true;
  }
}

TEST(Server, ShutdownFinishesTheRequestInFlightAndRefusesNewConnections) {
  Gate gate;
  ServerOptions options;
  options.shutdownTimeout = std::chrono::seconds(20);
  std::promise<void> listenerClosed;
  options.onListenerClosed = [&] { listenerClosed.set_value(); };
  TestServer server(gate.Handle(), options);
  std::uint16_t port = server.Port();
  Client busy(port);
  ASSERT_TRUE(busy.Send(Req("GET", "/")));
  gate.WaitUntilEntered();

  std::thread shutdown([&] { server.Get().Shutdown(); });
  EXPECT_EQ(listenerClosed.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  EXPECT_TRUE(refused(port));
  gate.Release();
  auto answer = busy.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->body, "done");
  EXPECT_FALSE(answer->keepAlive);
  shutdown.join();
}

TEST(Server, ShutdownClosesIdleConnectionsAtOnce) {
  ServerOptions options;
  options.shutdownTimeout = std::chrono::seconds(20);
  TestServer server(echo, options);
  Client idle(server.Port());
  ASSERT_TRUE(idle.RoundTrip(Req("GET", "/")));
  std::thread shutdown([&] { server.Get().Shutdown(); });
  // Well before the limit: the client waits 5 s at most.
  EXPECT_TRUE(idle.ClosedByPeer());
  shutdown.join();
}

// SIGTERM with a drain time: onDrain is told first, and a new connection is still
// served in that time; then the shutdown refuses new ones as without it.
TEST(Server, ASignalLeavesTheDrainTimeToServeBeforeTheShutdown) {
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.drainTime = std::chrono::seconds(1);
  std::promise<void> drainBegan, listenerClosed;
  options.onDrain = [&] { drainBegan.set_value(); };
  options.onListenerClosed = [&] { listenerClosed.set_value(); };
  Server server(echo, options);
  ASSERT_TRUE(server.Listen());
  const std::uint16_t port = server.Port();
  std::thread serving([&] { EXPECT_TRUE(server.ServeUntilSignal()); });
  // The signal goes out once the server has taken it over, or it would end the tests.
  for (struct sigaction current{};
       ::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;) {
    std::this_thread::yield();
  }
  ::kill(::getpid(), SIGTERM);
  auto began = drainBegan.get_future();
  ASSERT_EQ(began.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::optional<testing::Answer> answer;
  {
    Client during(port);
    answer = during.RoundTrip(Req("GET", "/"));
  }
  // Answered: the server accepted after the signal (a connection it never accepts is
  // reset when the shutdown closes the listening socket).
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(listenerClosed.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
  EXPECT_TRUE(refused(port));
  serving.join();
}

TEST(Server, ShutdownClosesWhatIsStillBusyAtTheLimit) {
  Gate gate;
  ServerOptions options;
  options.shutdownTimeout = std::chrono::milliseconds(100);
  TestServer server(gate.Handle(), options);
  Client busy(server.Port());
  ASSERT_TRUE(busy.Send(Req("GET", "/")));
  gate.WaitUntilEntered();
  std::thread shutdown([&] { server.Get().Shutdown(); });
  // Cut off while the handler still runs: no answer comes.
  EXPECT_FALSE(busy.Read());
  gate.Release();
  shutdown.join();
}

TEST(Server, ListeningOnATakenPortFails) {
  TestServer first(echo);
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = first.Port();
  Server second(echo, options);
  auto listening = second.Listen();
  ASSERT_FALSE(listening);
  const std::string message = listening.error().message;
  EXPECT_NE(message.find(std::to_string(first.Port())), std::string::npos) << message;
}

TEST(Server, ListensOnAllAddressesByDefault) {
  Server server(echo);
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { ASSERT_TRUE(server.Run()); });
  {
    Client client(server.Port());
    auto answer = client.RoundTrip(Req("GET", "/"));
    ASSERT_TRUE(answer);
    // IPv4 clients of a dual-stack socket show as plain IPv4 addresses.
    EXPECT_NE(answer->body.find("remote=127.0.0.1:"), std::string::npos) << answer->body;
  }
  server.Stop();
  serving.join();
}

}  // namespace
}  // namespace zeltra::http

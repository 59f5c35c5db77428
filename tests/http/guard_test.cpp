#include "platform/http/guard.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "platform/log/log.hpp"
#include "test_client.hpp"

// Outside an anonymous namespace so that its name is in the dynamic symbol table.
[[gnu::noinline]] void failDeepInside() {
  zeltra::http::Panic("record not found");
}

namespace zeltra::http {
namespace {

using testing::Client;
using testing::Req;
using testing::TestServer;

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::UseProcessSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(processLog_));
  }
  void TearDown() override { log::UseProcessSink(nullptr); }
  std::ostringstream processLog_;
};

TEST_F(GuardTest, FailureBecomesLogged500WithStackTrace) {
  TestServer server(Guard([](ResponseWriter& w, Request&) {
    w.Header().Set("X-Kept", "yes");
    failDeepInside();
  }));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(answer->Get("x-content-type-options"), "nosniff");
  EXPECT_EQ(answer->Get("x-kept"), "yes");
  const std::string prefix = "PANIC: record not found\n\n== STACKTRACE ==\n";
  ASSERT_EQ(answer->body.substr(0, prefix.size()), prefix);
  EXPECT_EQ(answer->body.back(), '\n');
  // The trace is the one of the place that raised the failure.
  EXPECT_NE(answer->body.find("failDeepInside"), std::string::npos) << answer->body;
  // The process log has the same text with the whole trace; the answer names the
  // functions only, nothing of where they sit in memory.
  std::string logged = processLog_.str();
  EXPECT_NE(logged.find(prefix), std::string::npos) << logged;
  EXPECT_NE(logged.find("failDeepInside"), std::string::npos) << logged;
  EXPECT_NE(logged.find("0x"), std::string::npos) << logged;
  EXPECT_EQ(answer->body.find("0x"), std::string::npos) << answer->body;
  EXPECT_TRUE(answer->keepAlive) << "a guarded failure is an ordinary answer";
}

TEST_F(GuardTest, FailureAfterBegunAnswerIsAppended) {
  TestServer server(Guard([](ResponseWriter& w, Request&) {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.Write("<p>half a page");
    throw std::runtime_error("template failed");
  }));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->Get("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer->Get("x-content-type-options"), "");
  const std::string expected = "<p>half a pagePANIC: template failed\n\n== STACKTRACE ==\n";
  EXPECT_EQ(answer->body.substr(0, expected.size()), expected);
  EXPECT_EQ(answer->body.back(), '\n');
}

TEST_F(GuardTest, AnyThrownValueIsCaught) {
  TestServer server(Guard([](ResponseWriter&, Request&) { throw 42; }));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->body.rfind("PANIC: unknown failure\n\n== STACKTRACE ==\n", 0), 0u);
}

TEST_F(GuardTest, HandlerThatWritesNothingIs200Empty) {
  TestServer server(Guard([](ResponseWriter&, Request&) {}));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->body, "");
}

}  // namespace
}  // namespace zeltra::http

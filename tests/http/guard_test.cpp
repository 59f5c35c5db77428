/*
 * Checks how Guard turns a handler's failure into an answer, by running guarded handlers in a real
 * test server. A handler fails through Panic or by throwing, and the tests read the result from
 * the client's side: status, error headers and a body with the message and a stack trace. The
 * fixture also sends the process log into a string, so that one test can compare the logged trace
 * with the one in the answer. What the guard can still change depends on whether the handler has
 * begun its answer.
 */
#include "platform/http/guard.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/log/log.hpp"
#include "test_client.hpp"

// Outside an anonymous namespace so that its name is in the dynamic symbol table.
[[gnu::noinline]] void failDeepInside() {
  // The attribute noinline keeps this function a call of its own, so that its name can be looked
  // for in the trace.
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
    // The sink keeps a reference to processLog_ and does not own it. TearDown therefore replaces
    // the sink before the fixture, and the stream with it, is destroyed.
    log::UseProcessSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(processLog_));
  }
  void TearDown() override { log::UseProcessSink(nullptr); }
  std::ostringstream processLog_;
};

TEST_F(GuardTest, FailureBecomesLogged500WithStackTrace) {
  TestServer server(Guard([](ResponseWriter& w, Request&) {
    // Set before the failure to show that headers the handler has already chosen survive in the
    // 500 answer.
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
  EXPECT_EQ(answer->Get("x-error-code"), "failed");
  EXPECT_EQ(answer->Get("x-error-message"), "record%20not%20found");
  const std::string prefix = "PANIC: record not found\n\n== STACKTRACE ==\n";
  // Just the start is compared, since the frames after it vary with the build. It is an ASSERT so
  // that a wrong body stops the test here, before back() is called on what might be an empty
  // string.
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
    // Writing begins the answer, which settles the status as 200 and the headers as they stand. A
    // failure after this can only add to the body.
    w.Write("<p>half a page");
    throw std::runtime_error("template failed");
  }));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->Get("content-type"), "text/html; charset=utf-8");
  // These headers belong to an answer the guard makes itself, so none of them may appear on a page
  // already begun.
  EXPECT_EQ(answer->Get("x-content-type-options"), "");
  EXPECT_EQ(answer->Get("x-error-code"), "");
  // The failure text follows the handler's output directly, with no separator: "half a page" runs
  // straight into "PANIC:".
  const std::string expected = "<p>half a pagePANIC: template failed\n\n== STACKTRACE ==\n";
  EXPECT_EQ(answer->body.substr(0, expected.size()), expected);
  EXPECT_EQ(answer->body.back(), '\n');
}

// What a script reads of the answer: the code's fixed name and the message, which
// travels percent-encoded whatever it holds. The body stays the logged text.
TEST_F(GuardTest, AnswerCarriesTheFailuresCodeAndMessageInHeaders) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string code;
    std::string message;  // as sent
    std::string bodyStart;
  };
  // In the headers, bytes outside the plain set become %XX one by one: a space is %20, a newline
  // %0A, and ó, two bytes in UTF-8, %C3%B3. Encoding the newline matters, as a raw one would end
  // the header line. The body starts with the message unencoded. A failure without an Error of its
  // own gets the code "failed".
  const Case cases[] = {
      {"not found",
       [] {
         Panic(Error{ErrorCode::kNotFound, "record not found"});
       },
       "not_found", "record%20not%20found", "PANIC: record not found\n\n== STACKTRACE ==\n"},
      {"invalid, with a newline and letters beyond ASCII",
       [] {
         Panic(Error{ErrorCode::kInvalid, "line 2: no class named \"Żółć\"\nnor \"1A\""});
       },
       "invalid",
       "line%202%3A%20no%20class%20named%20%22%C5%BB%C3%B3%C5%82%C4%87%22%0Anor%20%221A%22",
       "PANIC: line 2: no class named \"Żółć\"\nnor \"1A\"\n\n== STACKTRACE ==\n"},
      {"too large",
       [] {
         Panic(Error{ErrorCode::kTooLarge, "5000 ids; at most 1000"});
       },
       "too_large", "5000%20ids%3B%20at%20most%201000", "PANIC: 5000 ids; at most 1000\n"},
      {"unavailable",
       [] {
         Panic(Error{ErrorCode::kUnavailable, "pool exhausted"});
       },
       "unavailable", "pool%20exhausted", "PANIC: pool exhausted\n"},
      {"timeout",
       [] {
         Panic(Error{ErrorCode::kTimeout, "lock wait"});
       },
       "timeout", "lock%20wait", "PANIC: lock wait\n"},
      {"database",
       [] {
         // The third value, 1062, is expected neither in the headers nor in the start of the body;
         // the code and the message are what the client gets there.
         Panic(Error{ErrorCode::kDatabase, "Duplicate entry 'x' for key", 1062});
       },
       "database", "Duplicate%20entry%20%27x%27%20for%20key",
       "PANIC: Duplicate entry 'x' for key\n"},
      {"a message alone", [] { Panic("the form could not be parsed"); }, "failed",
       "the%20form%20could%20not%20be%20parsed", "PANIC: the form could not be parsed\n"},
      {"a message made at run time",
       [] { Panic(std::string("the hours 100 are not between 0 and 99")); }, "failed",
       "the%20hours%20100%20are%20not%20between%200%20and%2099",
       "PANIC: the hours 100 are not between 0 and 99\n"},
      // A byte that is no UTF-8 (from a file in another encoding, say) is sent as U+FFFD,
      // so that the script can decode the rest.
      {"a byte that is no UTF-8",
       [] {
         // The lone byte E9 becomes %EF%BF%BD in the header, the UTF-8 form of U+FFFD, while the
         // body keeps the byte as it was. The space after \xE9 also ends the escape; a hex digit
         // there would be taken into it.
         Panic(Error{ErrorCode::kInvalid, "caf\xE9 au lait"});
       },
       "invalid", "caf%EF%BF%BD%20au%20lait", "PANIC: caf\xE9 au lait\n"},
      {"any other exception", [] { throw std::runtime_error("template failed"); }, "failed",
       "template%20failed", "PANIC: template failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a server of its own. The handler holds c by reference, which works because the
    // server is destroyed at the end of the round, while the table still exists.
    TestServer server(Guard([&](ResponseWriter&, Request&) { c.fail(); }));
    Client client(server.Port());
    auto answer = client.RoundTrip(Req("GET", "/"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500u);
    EXPECT_EQ(answer->Get("x-error-code"), c.code);
    EXPECT_EQ(answer->Get("x-error-message"), c.message);
    EXPECT_EQ(answer->body.substr(0, c.bodyStart.size()), c.bodyStart);
  }
}

TEST_F(GuardTest, AnyThrownValueIsCaught) {
  // An int is no std::exception and has no message to read, so the guard must fall back to a fixed
  // text instead of letting the value escape.
  TestServer server(Guard([](ResponseWriter&, Request&) { throw 42; }));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  // With a start position of 0, rfind can match nowhere but at the beginning, so this tests the
  // prefix without searching the whole body.
  EXPECT_EQ(answer->body.rfind("PANIC: unknown failure\n\n== STACKTRACE ==\n", 0), 0u);
  EXPECT_EQ(answer->Get("x-error-code"), "failed");
  EXPECT_EQ(answer->Get("x-error-message"), "unknown%20failure");
}

TEST_F(GuardTest, HandlerThatWritesNothingIs200Empty) {
  // Not writing is no failure: the guard must leave an untouched answer alone and not report an
  // error for it.
  TestServer server(Guard([](ResponseWriter&, Request&) {}));
  Client client(server.Port());
  auto answer = client.RoundTrip(Req("GET", "/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->body, "");
}

}  // namespace
}  // namespace zeltra::http

// The login gate's own cost per request: find the "login-session" cookie in the
// Cookie header, check its signature and decode its entries, then check the token
// inside; and the application's whole gate.
// Run: build/bench/bench/session/session_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "api/api.hpp"
#include "orm/orm.hpp"
#include "platform/http/same_origin.hpp"
#include "platform/session/cookie_store.hpp"
#include "platform/session/token.hpp"
#include "support/bench_database.hpp"

namespace zeltra::session {
namespace {

constexpr std::string_view kName = "login-session";
// Keys of the length a deployment would generate (32 random bytes, hex).
const std::string kSessionKey(64, 's');
const std::string kSigningKey(64, 'k');

struct Login {
  std::string token;
  http::Request request;
};

Login login() {
  auto now = Clock::now();
  auto exp = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count() + 86400;
  auto token = SignToken({.admin = true, .exp = exp, .name = "admin"}, kSigningKey);
  Session session{std::string(kName)};
  session.Set("token", token.value());
  auto value = CookieStore(kSessionKey).Encode(session, now);
  Login l{token.value(), {}};
  // A browser sends the site's other cookies too.
  l.request.header.Add("Cookie", "theme=dark; lang=en; " + std::string(kName) + "=" +
                                     value.value() + "; _pk_id=1234567890abcdef");
  return l;
}

void abortOn(bool failed) {
  if (failed) std::abort();
}

void BM_Gate(benchmark::State& state) {
  CookieStore store{kSessionKey};
  Login l = login();
  for (auto _ : state) {
    auto session = store.Get(l.request, kName);
    abortOn(!session.has_value());
    auto token = session.value().Get("token");
    abortOn(!token);
    auto failure = CheckToken(*token, kSigningKey);
    abortOn(!failure);
    benchmark::DoNotOptimize(failure);
  }
}
BENCHMARK(BM_Gate);

void BM_CookieOnly(benchmark::State& state) {
  CookieStore store{kSessionKey};
  Login l = login();
  for (auto _ : state) {
    auto session = store.Get(l.request, kName);
    abortOn(!session.has_value());
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_CookieOnly);

void BM_TokenOnly(benchmark::State& state) {
  Login l = login();
  for (auto _ : state) {
    auto failure = CheckToken(l.token, kSigningKey);
    abortOn(!failure);
    benchmark::DoNotOptimize(failure);
  }
}
BENCHMARK(BM_TokenOnly);

// The application's whole gate around an empty page: the above, the token's expiry
// and the logout instant, read through its cache from the bench database (which
// holds one logout), so from the database at most once a second.
void BM_ApiGate(benchmark::State& state) {
  orm::currDB = bench::FreshDatabase("zeltra_session_bench");
  auto migrated = orm::currDB.Migrate<orm::SessionRevocation>();
  abortOn(static_cast<bool>(migrated.Err()));
  orm::SessionRevocation logout;
  logout.RevokedAt = 1;
  abortOn(static_cast<bool>(orm::currDB.Create(logout).Err()));
  api::Init(config::Secrets{
      .dbPassword = "", .AdminPassword = "", .signingKey = kSigningKey, .sessionKey = kSessionKey});
  http::Handler gated = api::gate([](http::ResponseWriter& w, http::Request&) { w.Write("ok"); });
  Login l = login();
  for (auto _ : state) {
    http::ResponseWriter w;
    gated(w, l.request);
    abortOn(w.Status() != 200);
    benchmark::DoNotOptimize(w);
  }
  orm::currDB = store::DB();
}
BENCHMARK(BM_ApiGate);

// The cross-origin check in front of every route, on a browser's form post from the
// site's own page: with Sec-Fetch-Site (which decides), and without it (Origin is
// parsed and held against Host).
void BM_OtherSiteCheck(benchmark::State& state) {
  Login l = login();
  l.request.method = "POST";
  l.request.header.Add("Host", "school.example:3000");
  l.request.header.Add("Origin", "http://school.example:3000");
  if (state.range(0) == 1) l.request.header.Add("Sec-Fetch-Site", "same-origin");
  http::Handler checked =
      http::SameOriginOnly([](http::ResponseWriter& w, http::Request&) { w.Write("ok"); });
  for (auto _ : state) {
    http::ResponseWriter w;
    checked(w, l.request);
    abortOn(w.Status() != 200);
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_OtherSiteCheck)->ArgName("SecFetchSite")->Arg(1)->Arg(0);

}  // namespace
}  // namespace zeltra::session

BENCHMARK_MAIN();

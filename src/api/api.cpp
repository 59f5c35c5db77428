#include "api/api.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "api/health.hpp"
#include "config/settings.hpp"
#include "orm/orm.hpp"
#include "platform/http/default_headers.hpp"
#include "platform/http/file_server.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/redirect.hpp"
#include "platform/http/same_origin.hpp"
#include "platform/session/token.hpp"

namespace zeltra::api {
namespace {

// What Init sets up once and every request reads.
struct State {
  config::Secrets secrets;
  session::CookieStore store;
  std::unique_ptr<Revocation> revocation = std::make_unique<Revocation>();
};

// How long the gate trusts the revocation instant it last read.
constexpr auto kRevocationFresh = std::chrono::seconds(1);

std::int64_t steadyNow() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// The latest logout of the stored rows (one, unless two instances created it at once).
Result<std::int64_t> readRevocation(std::vector<orm::SessionRevocation>& rows) {
  auto found = orm::currDB.Find(rows);
  if (auto error = found.Err()) return *error;
  std::int64_t latest = 0;
  for (const auto& row : rows) latest = std::max(latest, static_cast<std::int64_t>(row.RevokedAt));
  return latest;
}

// Set once by Init, before serving; only read afterwards.
std::unique_ptr<const State>& application() {
  static std::unique_ptr<const State> instance;
  return instance;
}

}  // namespace

void Init(const config::Secrets& secrets) {
  application() = std::make_unique<const State>(
      State{secrets, session::CookieStore(secrets.sessionKey, {.secure = config::kSecureCookie})});
}

const session::CookieStore& sessionStore() {
  return application()->store;
}
const config::Secrets& secrets() {
  return application()->secrets;
}

Revocation& revocation() {
  return *application()->revocation;
}

std::int64_t Revocation::Before() {
  std::int64_t now = steadyNow();
  auto fresh = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRevocationFresh);
  if (now - readAt_.load(std::memory_order_relaxed) < fresh.count()) return before_.load();
  // One request reads the database; the others go on with what was read last.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return before_.load();
  std::vector<orm::SessionRevocation> rows;
  // A failed read (logged by the store) keeps the last instant known.
  if (auto latest = readRevocation(rows)) before_ = std::max(before_.load(), *latest);
  readAt_ = steadyNow();
  return before_.load();
}

Result<void> Revocation::Revoke(std::int64_t second) {
  std::lock_guard lock(mutex_);
  if (second > before_.load()) before_ = second;
  std::vector<orm::SessionRevocation> rows;
  if (auto read = readRevocation(rows); !read) return read.error();
  if (rows.empty()) {
    orm::SessionRevocation row;
    row.RevokedAt = static_cast<std::uint64_t>(second);
    if (auto error = orm::currDB.Create(row).Err()) return *error;
    return {};
  }
  if (static_cast<std::int64_t>(rows.front().RevokedAt) >= second) return {};
  auto updated =
      orm::currDB.For(rows.front())
          .UpdateColumn(&orm::SessionRevocation::RevokedAt, static_cast<std::uint64_t>(second));
  if (auto error = updated.Err()) return *error;
  return {};
}

std::string fromCookie(const http::Request& r) {
  auto found = sessionStore().Get(r, kSessionName);
  if (!found) return {};
  auto token = found->Get("token");
  return token ? std::string(*token) : std::string();
}

bool loggedIn(const http::Request& r) {
  std::string token = fromCookie(r);
  if (token.empty()) return false;
  auto exp = session::CheckLoginToken(token, secrets().signingKey);
  // A token is issued kTokenLifetime before it expires.
  return exp && *exp - kTokenLifetime.count() > revocation().Before();
}

http::Handler gate(http::Handler handler) {
  return [handler = std::move(handler)](http::ResponseWriter& w, http::Request& r) {
    // After a logout, Back must not show a page from the browser's cache.
    w.Header().Set("Cache-Control", "no-store");
    if (!loggedIn(r)) {
      http::Redirect(w, r, "/login", 307);
      return;
    }
    // Only now is the body worth reading; on failure the server answers.
    if (!r.ReadBody()) return;
    handler(w, r);
  };
}

http::Handler guarded(http::Handler handler) {
  return gate(http::Guard(std::move(handler)));
}

http::Router Handlers() {
  const std::vector<std::string> get{"GET"}, post{"POST"}, getPost{"GET", "POST"}, del{"DELETE"};
  const http::Handler files = http::FileServer("./dist/");
  // A browser that asks for the icon at the old address before reading a page's link
  // gets the site's icon there too.
  const http::Handler icon = [files](http::ResponseWriter& w, http::Request& r) {
    r.path = "/favicon.svg";
    files(w, r);
  };
  http::Router router;
  router.Handle("/healthz", healthzHandler(), get)
      .Handle("/login", loginHandler())
      .Handle("/logout", logoutHandler())
      .Handle("/", guarded(dashboardHandler))
      .Handle("/school/{id}", guarded(schoolShowHandler))
      .Handle("/school/{id}/update", guarded(schoolUpdateHandler), getPost)
      .Handle("/teachers/check_username/{username}", guarded(teachersCheckUsernameHandler))
      .Handle("/teachers", guarded(teachersHandler))
      .Handle("/teachers/add", guarded(teachersAddHandler), getPost)
      .Handle("/teachers/{id}/delete", guarded(teachersDeleteHandler), del)
      .Handle("/teachers/{id}", guarded(teacherShowHandler), get)
      .Handle("/teachers/{id}/update", guarded(teacherUpdateHandler), getPost)
      .Handle("/teachers/import", guarded(teachersImportHandler), post)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), get)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), post)
      .Handle("/teachers/{id}/subjects/{subject_id}/delete", guarded(teachersSubjectsDelete), del)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), get)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), post)
      .Handle("/teachers/{id}/classes/{class_id}/delete", guarded(teachersClassesDelete), del)
      .Handle("/subjects", guarded(subjectsHandler))
      .Handle("/subjects/add", guarded(subjectsAddHandler), getPost)
      .Handle("/subjects/{id}", guarded(subjectsShowHandler), get)
      .Handle("/subjects/{id}/update", guarded(subjectsUpdateHandler), getPost)
      .Handle("/subjects/{id}/delete", guarded(subjectsDeleteHandler), del)
      .Handle("/subjects/import", guarded(subjectsImportHandler), post)
      .Handle("/activities", guarded(activitiesHandler))
      .Handle("/activities/add", guarded(activitiesAddHandler), getPost)
      .Handle("/activities/{id}/update", guarded(activitiesUpdateHandler), getPost)
      .Handle("/activities/{id}/delete", guarded(activitiesDeleteHandler), del)
      .Handle("/classes", guarded(classesHandler))
      .Handle("/classes/add", guarded(classesAddHandler), getPost)
      .Handle("/classes/{id}", guarded(classesShowHandler), get)
      .Handle("/classes/{id}/update", guarded(classesUpdateHandler), getPost)
      .Handle("/classes/{id}/delete", guarded(classesDeleteHandler), del)
      .Handle("/classes/import", guarded(classesImportHandler), post)
      // What an import would create, written nowhere.
      .Handle("/teachers/import/preview", guarded(teachersImportPreviewHandler), post)
      .Handle("/classes/import/preview", guarded(classesImportPreviewHandler), post)
      .Handle("/subjects/import/preview", guarded(subjectsImportPreviewHandler), post)
      .Handle("/activities/import", guarded(activitiesImportHandler), post)
      .Handle("/activities/import/preview", guarded(activitiesImportPreviewHandler), post)
      .Handle("/workload", guarded(workloadHandler), get)
      .Handle("/trash", guarded(trashHandler), get)
      .Handle("/trash/teachers/{id}/restore", guarded(teachersRestoreHandler), post)
      .Handle("/trash/classes/{id}/restore", guarded(classesRestoreHandler), post)
      .Handle("/trash/subjects/{id}/restore", guarded(subjectsRestoreHandler), post)
      .Handle("/trash/activities/{id}/restore", guarded(activitiesRestoreHandler), post)
      .Handle("/export/teachers.csv", guarded(teachersExportHandler), get)
      .Handle("/export/classes.csv", guarded(classesExportHandler), get)
      .Handle("/export/subjects.csv", guarded(subjectsExportHandler), get)
      .Handle("/export/activities.csv", guarded(activitiesExportHandler), get)
      .Handle("/favicon.ico", icon)
      .HandlePrefix("/", files);
  return router;
}

http::Handler Secured(http::Handler handler) {
  // Our pages load scripts, styles and images from this site only, and hold no inline
  // script, style or handler; the chart and the pickers style their elements through
  // the CSSOM, which style-src does not restrict.
  http::HeaderFields security = {
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
  };
  return http::WithHeaders(http::SameOriginOnly(std::move(handler)), std::move(security));
}

http::Handler Application() {
  return Secured(Handlers());
}

}  // namespace zeltra::api

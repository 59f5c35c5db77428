// The web application: the route table, the login gate, the panic guard around
// every page, and the session store they share.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "config/secrets.hpp"
#include "platform/http/handler.hpp"
#include "platform/http/request.hpp"
#include "platform/http/router.hpp"
#include "platform/session/cookie_store.hpp"

namespace zeltra::api {

// The name of the one session, and of its cookie.
inline constexpr const char* kSessionName = "login-session";

// Creates the session store and the login gate's settings from the secrets. Called
// once at start-up, before Handlers().
void Init(const config::Secrets& secrets);

// The router with every route of the application, in the order that decides.
http::Router Handlers();

// `handler` as this application serves its routes: requests from other sites that
// would change something are refused before it runs, and every answer carries the
// security headers (a content security policy, nosniff, the referrer policy).
http::Handler Secured(http::Handler handler);

// Handlers(), Secured: what the server serves.
http::Handler Application();

// The session store and the keys, read-only once Init has run.
const session::CookieStore& sessionStore();
const config::Secrets& secrets();

// A login token lives this long from its login.
inline constexpr std::chrono::seconds kTokenLifetime = std::chrono::hours(24);

// Logouts: every token issued at or before the last logout's second is void, on
// every instance of the server. The instant is kept in the database and read
// through a cache, so that the gate reads it at most once a second.
class Revocation {
 public:
  // The second of the last logout; 0 before any.
  std::int64_t Before();
  // Makes every token issued at or before `second` void, here at once and, once
  // stored, on the other instances within a second. An error means it could not be
  // stored: the other instances do not know of it.
  Result<void> Revoke(std::int64_t second);

 private:
  std::mutex mutex_;  // one reader or writer of the database at a time
  std::atomic<std::int64_t> before_ = 0;
  std::atomic<std::int64_t> readAt_ = 0;  // steady clock ticks of the last read
};
Revocation& revocation();

// The login gate's token source: the "token" entry of the "login-session" cookie,
// or the empty text when there is no cookie, it cannot be read, or has no token.
std::string fromCookie(const http::Request& r);

// True when the request carries a valid login token (with an expiry) that no logout
// has revoked.
bool loggedIn(const http::Request& r);

// Lets a request through when it is loggedIn, else answers 307 to "/login". Either
// answer is marked not to be stored by the browser.
http::Handler gate(http::Handler handler);

// gate, then the panic guard, around a page handler.
http::Handler guarded(http::Handler handler);

// Handlers of their own files.
http::Handler loginHandler();
http::Handler logoutHandler();

// The teacher pages (teachers.cpp).
void teachersHandler(http::ResponseWriter& w, http::Request& r);
void teacherShowHandler(http::ResponseWriter& w, http::Request& r);
void teachersAddHandler(http::ResponseWriter& w, http::Request& r);
void teacherUpdateHandler(http::ResponseWriter& w, http::Request& r);
void teachersDeleteHandler(http::ResponseWriter& w, http::Request& r);
void teachersCheckUsernameHandler(http::ResponseWriter& w, http::Request& r);

// The trash, and restoring from it (trash.cpp).
void trashHandler(http::ResponseWriter& w, http::Request& r);
void teachersRestoreHandler(http::ResponseWriter& w, http::Request& r);
void classesRestoreHandler(http::ResponseWriter& w, http::Request& r);
void subjectsRestoreHandler(http::ResponseWriter& w, http::Request& r);
void activitiesRestoreHandler(http::ResponseWriter& w, http::Request& r);

// A teacher's class and subject links (teacher_links.cpp).
void teacherClassesAdd(http::ResponseWriter& w, http::Request& r);
void teacherSubjectsAdd(http::ResponseWriter& w, http::Request& r);
void teachersClassesDelete(http::ResponseWriter& w, http::Request& r);
void teachersSubjectsDelete(http::ResponseWriter& w, http::Request& r);

// The class pages (classes.cpp).
void classesHandler(http::ResponseWriter& w, http::Request& r);
void classesShowHandler(http::ResponseWriter& w, http::Request& r);
void classesAddHandler(http::ResponseWriter& w, http::Request& r);
void classesUpdateHandler(http::ResponseWriter& w, http::Request& r);
void classesDeleteHandler(http::ResponseWriter& w, http::Request& r);

// The subject pages (subjects.cpp).
void subjectsHandler(http::ResponseWriter& w, http::Request& r);
void subjectsShowHandler(http::ResponseWriter& w, http::Request& r);
void subjectsAddHandler(http::ResponseWriter& w, http::Request& r);
void subjectsUpdateHandler(http::ResponseWriter& w, http::Request& r);
void subjectsDeleteHandler(http::ResponseWriter& w, http::Request& r);

// The activity pages (activities.cpp).
void activitiesHandler(http::ResponseWriter& w, http::Request& r);
void activitiesAddHandler(http::ResponseWriter& w, http::Request& r);
void activitiesUpdateHandler(http::ResponseWriter& w, http::Request& r);
void activitiesDeleteHandler(http::ResponseWriter& w, http::Request& r);

// The dashboard and the school pages (dashboard.cpp).
void dashboardHandler(http::ResponseWriter& w, http::Request& r);
void schoolShowHandler(http::ResponseWriter& w, http::Request& r);
void schoolUpdateHandler(http::ResponseWriter& w, http::Request& r);

// The bulk imports and their previews (imports.cpp).
void teachersImportHandler(http::ResponseWriter& w, http::Request& r);
void classesImportHandler(http::ResponseWriter& w, http::Request& r);
void subjectsImportHandler(http::ResponseWriter& w, http::Request& r);
void teachersImportPreviewHandler(http::ResponseWriter& w, http::Request& r);
void classesImportPreviewHandler(http::ResponseWriter& w, http::Request& r);
void subjectsImportPreviewHandler(http::ResponseWriter& w, http::Request& r);

// The activity import and its preview (activity_import.cpp): all rows or none.
void activitiesImportHandler(http::ResponseWriter& w, http::Request& r);
void activitiesImportPreviewHandler(http::ResponseWriter& w, http::Request& r);

// The workload overview (workload.cpp).
void workloadHandler(http::ResponseWriter& w, http::Request& r);

// The CSV exports of the lists (exports.cpp).
void teachersExportHandler(http::ResponseWriter& w, http::Request& r);
void classesExportHandler(http::ResponseWriter& w, http::Request& r);
void subjectsExportHandler(http::ResponseWriter& w, http::Request& r);
void activitiesExportHandler(http::ResponseWriter& w, http::Request& r);

}  // namespace zeltra::api

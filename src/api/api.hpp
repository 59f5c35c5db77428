// The web application: the route table, the login gate, the panic guard around
// every page, and the session store they share.
#pragma once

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

// The session store and the keys, read-only once Init has run.
const session::CookieStore& sessionStore();
const config::Secrets& secrets();

// The login gate's token source: the "token" entry of the "login-session" cookie,
// or the empty text when there is no cookie, it cannot be read, or has no token.
std::string fromCookie(const http::Request& r);

// Lets a request through when it carries a valid login token, else answers 307 to
// "/login".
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

// A teacher's class and subject links (teacher_links.cpp).
void teacherClassesAdd(http::ResponseWriter& w, http::Request& r);
void teacherSubjectsAdd(http::ResponseWriter& w, http::Request& r);
void teachersClassesDelete(http::ResponseWriter& w, http::Request& r);
void teachersSubjectsDelete(http::ResponseWriter& w, http::Request& r);

// The bulk imports and their previews (imports.cpp).
void teachersImportHandler(http::ResponseWriter& w, http::Request& r);
void classesImportHandler(http::ResponseWriter& w, http::Request& r);
void subjectsImportHandler(http::ResponseWriter& w, http::Request& r);
void teachersImportPreviewHandler(http::ResponseWriter& w, http::Request& r);
void classesImportPreviewHandler(http::ResponseWriter& w, http::Request& r);
void subjectsImportPreviewHandler(http::ResponseWriter& w, http::Request& r);

}  // namespace zeltra::api

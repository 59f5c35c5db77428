#include "api/api.hpp"

#include <memory>
#include <optional>

#include "platform/http/file_server.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/redirect.hpp"
#include "platform/session/token.hpp"

namespace zeltra::api {
namespace {

struct Application {
  config::Secrets secrets;
  session::CookieStore store;
};

// Set once by Init, before serving; only read afterwards.
std::unique_ptr<const Application>& application() {
  static std::unique_ptr<const Application> instance;
  return instance;
}

// Page handlers that later changes fill in; until then the guard answers 500.
http::Handler notImplemented(std::string what) {
  return [what](http::ResponseWriter&, http::Request&) { http::Panic(what + ": not implemented"); };
}

}  // namespace

void Init(const config::Secrets& secrets) {
  application() = std::make_unique<const Application>(
      Application{secrets, session::CookieStore(secrets.sessionKey)});
}

const session::CookieStore& sessionStore() {
  return application()->store;
}
const config::Secrets& secrets() {
  return application()->secrets;
}

std::string fromCookie(const http::Request& r) {
  auto found = sessionStore().Get(r, kSessionName);
  if (!found) return {};
  auto token = found->Get("token");
  return token ? std::string(*token) : std::string();
}

http::Handler gate(http::Handler handler) {
  return [handler = std::move(handler)](http::ResponseWriter& w, http::Request& r) {
    std::string token = fromCookie(r);
    if (token.empty() || !session::CheckToken(token, secrets().signingKey)) {
      http::Redirect(w, r, "/login", 307);
      return;
    }
    handler(w, r);
  };
}

http::Handler guarded(http::Handler handler) {
  return gate(http::Guard(std::move(handler)));
}

http::Router Handlers() {
  const std::vector<std::string> get{"GET"}, post{"POST"}, getPost{"GET", "POST"}, del{"DELETE"};
  http::Router router;
  router.Handle("/login", loginHandler())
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
      .Handle("/teachers/import", guarded(notImplemented("teacher import")), post)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), get)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), post)
      .Handle("/teachers/{id}/subjects/{subject_id}/delete",
              guarded(teachersSubjectsDelete), del)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), get)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), post)
      .Handle("/teachers/{id}/classes/{class_id}/delete",
              guarded(teachersClassesDelete), del)
      .Handle("/subjects", guarded(subjectsHandler))
      .Handle("/subjects/add", guarded(subjectsAddHandler), getPost)
      .Handle("/subjects/{id}", guarded(subjectsShowHandler), get)
      .Handle("/subjects/{id}/update", guarded(subjectsUpdateHandler), getPost)
      .Handle("/subjects/{id}/delete", guarded(subjectsDeleteHandler), del)
      .Handle("/subjects/import", guarded(notImplemented("subject import")), post)
      .Handle("/activities", guarded(activitiesHandler))
      .Handle("/activities/add", guarded(activitiesAddHandler), getPost)
      .Handle("/activities/{id}/update", guarded(activitiesUpdateHandler), getPost)
      .Handle("/activities/{id}/delete", guarded(activitiesDeleteHandler), del)
      .Handle("/classes", guarded(classesHandler))
      .Handle("/classes/add", guarded(classesAddHandler), getPost)
      .Handle("/classes/{id}", guarded(classesShowHandler), get)
      .Handle("/classes/{id}/update", guarded(classesUpdateHandler), getPost)
      .Handle("/classes/{id}/delete", guarded(classesDeleteHandler), del)
      .Handle("/classes/import", guarded(notImplemented("class import")), post)
      .HandlePrefix("/", http::FileServer("./dist/"));
  return router;
}

}  // namespace zeltra::api

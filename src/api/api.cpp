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
      .Handle("/", guarded(notImplemented("dashboard")))
      .Handle("/school/{id}", guarded(notImplemented("school page")))
      .Handle("/school/{id}/update", guarded(notImplemented("school form")), getPost)
      .Handle("/teachers/check_username/{username}", guarded(teachersCheckUsernameHandler))
      .Handle("/teachers", guarded(teachersHandler))
      .Handle("/teachers/add", guarded(teachersAddHandler), getPost)
      .Handle("/teachers/{id}/delete", guarded(teachersDeleteHandler), del)
      .Handle("/teachers/{id}", guarded(teacherShowHandler), get)
      .Handle("/teachers/{id}/update", guarded(teacherUpdateHandler), getPost)
      .Handle("/teachers/import", guarded(teachersImportHandler), post)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), get)
      .Handle("/teachers/{id}/subjects/add", guarded(teacherSubjectsAdd), post)
      .Handle("/teachers/{id}/subjects/{subject_id}/delete",
              guarded(teachersSubjectsDelete), del)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), get)
      .Handle("/teachers/{id}/classes/add", guarded(teacherClassesAdd), post)
      .Handle("/teachers/{id}/classes/{class_id}/delete",
              guarded(teachersClassesDelete), del)
      .Handle("/subjects", guarded(notImplemented("subject list")))
      .Handle("/subjects/add", guarded(notImplemented("new subject")), getPost)
      .Handle("/subjects/{id}", guarded(notImplemented("subject page")), get)
      .Handle("/subjects/{id}/update", guarded(notImplemented("subject form")), getPost)
      .Handle("/subjects/{id}/delete", guarded(notImplemented("delete subject")), del)
      .Handle("/subjects/import", guarded(subjectsImportHandler), post)
      .Handle("/activities", guarded(notImplemented("activity list")))
      .Handle("/activities/add", guarded(notImplemented("new activity")), getPost)
      .Handle("/activities/{id}/update", guarded(notImplemented("activity form")), getPost)
      .Handle("/activities/{id}/delete", guarded(notImplemented("delete activity")), del)
      .Handle("/classes", guarded(notImplemented("class list")))
      .Handle("/classes/add", guarded(notImplemented("new class")), getPost)
      .Handle("/classes/{id}", guarded(notImplemented("class page")), get)
      .Handle("/classes/{id}/update", guarded(notImplemented("class form")), getPost)
      .Handle("/classes/{id}/delete", guarded(notImplemented("delete class")), del)
      .Handle("/classes/import", guarded(classesImportHandler), post)
      // What an import would create, written nowhere.
      .Handle("/teachers/import/preview", guarded(teachersImportPreviewHandler), post)
      .Handle("/classes/import/preview", guarded(classesImportPreviewHandler), post)
      .Handle("/subjects/import/preview", guarded(subjectsImportPreviewHandler), post)
      .HandlePrefix("/", http::FileServer("./dist/"));
  return router;
}

}  // namespace zeltra::api

// The subject pages: the list, one subject's page with its teachers, the add and
// change forms, and the delete.
#include <fmt/format.h>

#include <boost/describe.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/imports.hpp"
#include "api/sort.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "platform/html/value.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using orm::currDB;
using orm::Subject;
using orm::Teacher;

struct SubjectsPage {
  std::vector<Subject> Subjects;
  std::string ImportNotice;  // what an import just did, when it says
};
BOOST_DESCRIBE_STRUCT(SubjectsPage, (), (Subjects, ImportNotice))

struct SubjectPage {
  orm::Subject Subject;
  std::vector<Teacher> Teachers;
};
BOOST_DESCRIBE_STRUCT(SubjectPage, (), (Subject, Teachers))

struct UpdatePage {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Subject Subject;
};
BOOST_DESCRIBE_STRUCT(UpdatePage, (), (Update, SubmitUrl, Subject))

}  // namespace

void subjectsHandler(http::ResponseWriter& w, http::Request& r) {
  SubjectsPage page;
  page.ImportNotice = ImportNotice(r, "subject", "subjects");
  check(currDB.Preload(&Subject::Teachers).Find(page.Subjects));
  SortByLowered(page.Subjects, &Subject::Name);
  renderPage(w, "subjects", page);
}

void subjectsShowHandler(http::ResponseWriter& w, http::Request& r) {
  SubjectPage page;
  page.Subject = firstByPathID<Subject>(r);
  check(currDB.For(page.Subject).Related(page.Teachers, &Subject::Teachers));
  renderPage(w, "subjects_show", page);
}

void subjectsAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    renderPage(w, "subjects_add_update", AddPage{false, {"/subjects/add"}});
  } else if (r.method == "POST") {
    Subject subject;
    decodeForm(r, subject);
    checkName("name", subject.Name);
    check(ownRow().Create(subject));
    http::Redirect(w, r, fmt::format("/subjects/{}", subject.ID), 303);
  }
}

void subjectsUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    UpdatePage page;
    page.Subject = firstByPathID<Subject>(r);
    page.SubmitUrl = {fmt::format("/subjects/{}/update", page.Subject.ID)};
    renderPage(w, "subjects_add_update", page);
  } else if (r.method == "POST") {
    Subject subject = firstByPathID<Subject>(r);
    decodeForm(r, subject);
    checkName("name", subject.Name);
    check(ownRow().Save(subject));
    // The change answers with the list itself, in store order and without teachers;
    // the address stays at the change route.
    SubjectsPage page;
    check(currDB.Find(page.Subjects));
    renderPage(w, "subjects", page);
  }
}

void subjectsDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  Subject subject = firstByPathID<Subject>(r);
  check(currDB.Delete(subject));
  writeJSON(w, {{"redirect_url", "/subjects"}});
}

}  // namespace zeltra::api

// The subject pages: the list, one subject's page with its teachers, the add and
// change forms, and the delete.
#include <fmt/format.h>

#include <boost/describe.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/form_page.hpp"
#include "api/imports.hpp"
#include "api/page_frame.hpp"
#include "api/sort.hpp"
#include "api/trash.hpp"
#include "detail/pages.hpp"
#include "detail/respond.hpp"
#include "orm/records.hpp"
#include "orm/trash.hpp"
#include "platform/html/value.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using orm::currDB;
using orm::Subject;
using orm::Teacher;

struct SubjectsPage : PageFrame {
  std::vector<Subject> Subjects;
};
BOOST_DESCRIBE_STRUCT(SubjectsPage, (PageFrame), (Subjects))

struct SubjectPage : PageFrame {
  // Written with its namespace because the member takes the type's own name, which then hides the
  // type inside the struct.
  orm::Subject Subject;
  std::vector<Teacher> Teachers;
  std::string DeleteEffect;  // what deleting the subject leaves, for the dialog
};
BOOST_DESCRIBE_STRUCT(SubjectPage, (PageFrame), (Subject, Teachers, DeleteEffect))

struct SubjectForm {
  orm::Subject Subject;
};
BOOST_DESCRIBE_STRUCT(SubjectForm, (), (Subject))

}  // namespace

// Preload fills the teachers of each subject in the same read, for the list to show beside the
// name.
void subjectsHandler(http::ResponseWriter& w, http::Request& r) {
  SubjectsPage page;
  check(currDB.Preload(&Subject::Teachers).Find(page.Subjects));
  SortByLowered(page.Subjects, &Subject::Name);
  renderPage(w, r, "subjects", page);
}

void subjectsShowHandler(http::ResponseWriter& w, http::Request& r) {
  SubjectPage page;
  page.Subject = firstByPathID<Subject>(r);
  // The teachers go into the page's own list, so page.Subject.Teachers is not what the template
  // should read.
  check(currDB.For(page.Subject).Related(page.Teachers, &Subject::Teachers));
  // The count and hours come from the store here, since this page does not load the activities
  // themselves.
  page.DeleteEffect =
      DeleteEffect(check(orm::ActivitiesOf(currDB, page.Subject)), "Its", "subject");
  renderPage(w, r, "subjects_show", page);
}

void subjectsAddHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    renderPage(w, r, "subjects_add_update", FormPage<SubjectForm>(false, "/subjects/add"));
  } else if (r.method == "POST") {
    Subject subject;
    decodeForm(r, subject);
    // Checked between decoding and Create, so a refused name leaves the store untouched.
    checkName("name", subject.Name);
    check(ownRow().Create(subject));
    // The notice is a cookie, thus a header, and has to be set before the redirect completes the
    // answer. The address needs the ID that Create gave the new record. Status 303 makes the
    // browser fetch the page with GET, so reloading it does not add the subject again.
    SetNotice(w, fmt::format("Subject {} added", subject.Name));
    http::Redirect(w, r, fmt::format("/subjects/{}", subject.ID), 303);
  }
}

void subjectsUpdateHandler(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "GET") {
    Subject subject = firstByPathID<Subject>(r);
    FormPage<SubjectForm> page(true, fmt::format("/subjects/{}/update", subject.ID));
    page.Subject = std::move(subject);
    renderPage(w, r, "subjects_add_update", page);
  } else if (r.method == "POST") {
    Subject subject = firstByPathID<Subject>(r);
    // Decoded over the stored record, not into an empty one as on add: what decodeForm leaves
    // alone keeps its stored value, and Save knows which row to write.
    decodeForm(r, subject);
    checkName("name", subject.Name);
    check(ownRow().Save(subject));
    // The change answers with the list itself, in store order and without teachers;
    // the address stays at the change route.
    SubjectsPage page;
    // Read after Save, so the list already has the new name.
    check(currDB.Find(page.Subjects));
    // Put straight into the page because this answer shows the message itself; a cookie from
    // SetNotice would wait for the page after it.
    page.Notice.Text = fmt::format("Subject {} changed", subject.Name);
    renderPage(w, r, "subjects", page);
  }
}

// The shared delete helper gets the list's name, the delete step for this record type and a
// function that words the message from the deleted subject.
void subjectsDeleteHandler(http::ResponseWriter& w, http::Request& r) {
  deleteAndAnswer(w, r, "subjects", orm::DeleteRecord<Subject>, [](const Subject& subject) {
    return fmt::format("Subject {} deleted", subject.Name);
  });
}

}  // namespace zeltra::api

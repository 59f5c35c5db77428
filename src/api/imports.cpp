// The bulk imports: a CSV file uploaded from a list page becomes one teacher, class
// or subject per row; the preview runs the same import and rolls it back.
#include "api/imports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "datasource/edt/edt.hpp"
#include "detail/respond.hpp"
#include "detail/upload.hpp"
#include "orm/records.hpp"
#include "orm/rows.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/redirect.hpp"
#include "platform/session/base64.hpp"

namespace zeltra::api {
namespace {

using datasource::edt::FieldMapping;
using orm::currDB;

// What tells the three imports apart.
struct ImportKind {
  std::string list;    // the list page, also the first path segment
  std::string record;  // the record type as the preview names it
  std::string field;   // the upload field
  FieldMapping header;
};

const ImportKind kTeachers{
    "teachers", "teacher", "teachers_import", {{"COGNOME", "surname"}, {"NOME", "name"}}};
const ImportKind kClasses{"classes", "class", "classes_import", {{"NOME", "name"}}};
const ImportKind kSubjects{"subjects", "subject", "subjects_import", {{"NOME", "name"}}};

// The whole file read into rows, before the first record is made.
datasource::edt::EDT rowsOf(const http::FilePart& file, const ImportKind& kind) {
  auto rows = datasource::edt::NewImporter(file.content, kind.header);
  if (!rows) http::Panic(rows.error().message);
  return std::move(rows).value();
}

template <class T>
void importHandler(http::ResponseWriter& w, http::Request& r, const ImportKind& kind) {
  http::MultipartForm form;
  datasource::edt::EDT rows = rowsOf(uploadedFile(r, kind.field, form), kind);
  orm::Importable<T> importable;
  if (auto imported = orm::Import(importable, rows); !imported) {
    http::Panic(imported.error().message);
  }
  http::Redirect(w, r, "/" + kind.list, 303);
}

// Thrown to end the preview's transaction, which must never commit.
struct RollBack {};

template <class T>
PreviewRecord previewRecord(const T& record, std::int64_t row) {
  PreviewRecord shown;
  shown.Row = row;
  shown.Name = record.Name;
  if constexpr (std::is_same_v<T, orm::Teacher>) {
    shown.Surname = record.Surname;
    shown.Username = record.Username;
    shown.Email = record.Email;
  }
  return shown;
}

// Runs the import on a transaction and reads back what it created there, then rolls
// everything back: the preview cannot differ from the import, and writes nothing.
template <class T>
void previewImport(ImportPreviewPage& page, const datasource::edt::EDT& rows) {
  auto done = currDB.Transaction([&](const store::Tx& tx) {
    std::vector<T> before;
    check(tx.Find(before));
    std::uint64_t last = 0;
    for (const T& record : before) last = std::max(last, record.ID);

    orm::Importable<T> importable;
    auto imported = orm::Import(tx, importable, rows);
    // Every accepted row creates one record, so ids above the last one are the rows'.
    std::vector<T> created;
    check(tx.Where("id > ?", last).Find(created));
    std::sort(created.begin(), created.end(), [](const T& a, const T& b) { return a.ID < b.ID; });
    for (std::size_t i = 0; i < created.size(); ++i) {
      page.Records.push_back(previewRecord(created[i], static_cast<std::int64_t>(i + 1)));
    }
    if (!imported) {
      page.Failed = true;
      page.FailedRow = static_cast<std::int64_t>(created.size() + 1);
      page.Error = imported.error().message;
    }
    throw RollBack{};
  });
  // Reached only when the transaction could not begin.
  check(done);
  http::Panic("the preview's transaction was not rolled back");
}

template <class T>
void previewHandler(http::ResponseWriter& w, http::Request& r, const ImportKind& kind) {
  http::MultipartForm form;
  const http::FilePart& file = uploadedFile(r, kind.field, form);
  ImportPreviewPage page;
  page.List = kind.list;
  page.Record = kind.record;
  page.People = std::is_same_v<T, orm::Teacher>;
  page.FileName = file.fileName;
  page.Field = kind.field;
  page.Content = session::Base64URLEncode(file.content, session::Padding::kWith);
  page.ImportUrl = "/" + kind.list + "/import";
  auto rows = datasource::edt::NewImporter(file.content, kind.header);
  if (!rows) {
    // A CSV error fails the whole file before any row.
    page.Failed = true;
    page.Error = rows.error().message;
  } else {
    page.Rows = static_cast<std::int64_t>(rows->Records().size());
    try {
      previewImport<T>(page, *rows);
    } catch (const RollBack&) {
    }
  }
  renderPage(w, "imports_preview", page);
}

}  // namespace

void teachersImportHandler(http::ResponseWriter& w, http::Request& r) {
  importHandler<orm::Teacher>(w, r, kTeachers);
}
void classesImportHandler(http::ResponseWriter& w, http::Request& r) {
  importHandler<orm::Class>(w, r, kClasses);
}
void subjectsImportHandler(http::ResponseWriter& w, http::Request& r) {
  importHandler<orm::Subject>(w, r, kSubjects);
}

void teachersImportPreviewHandler(http::ResponseWriter& w, http::Request& r) {
  previewHandler<orm::Teacher>(w, r, kTeachers);
}
void classesImportPreviewHandler(http::ResponseWriter& w, http::Request& r) {
  previewHandler<orm::Class>(w, r, kClasses);
}
void subjectsImportPreviewHandler(http::ResponseWriter& w, http::Request& r) {
  previewHandler<orm::Subject>(w, r, kSubjects);
}

}  // namespace zeltra::api

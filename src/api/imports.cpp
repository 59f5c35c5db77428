// The bulk imports: a CSV file uploaded from a list page becomes one teacher, class
// or subject per row; the preview runs the same import and rolls it back
// (orm/list_import.hpp).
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
#include "orm/list_import.hpp"
#include "orm/records.hpp"
#include "platform/http/multipart.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using datasource::edt::FieldMapping;
using orm::currDB;

// The import form's box that passes over rows already stored.
constexpr std::string_view kSkipStoredField = "skip_stored";

// What tells the three imports apart.
struct ImportKind {
  std::string list;    // the list page, also the first path segment
  std::string record;  // the record type as the preview names it
  std::string field;   // the upload field
  FieldMapping header;
  bool people = false;  // rows give a name and a surname, not a name alone
};

// The timetable tool's headers, and those of the lists' own exports, which import back.
const ImportKind kTeachers{
    "teachers",
    "teacher",
    "teachers_import",
    {{"COGNOME", "surname"}, {"NOME", "name"}, {"Surname", "surname"}, {"Name", "name"}},
    true};
const ImportKind kClasses{
    "classes", "class", "classes_import", {{"NOME", "name"}, {"Name", "name"}}};
const ImportKind kSubjects{
    "subjects", "subject", "subjects_import", {{"NOME", "name"}, {"Name", "name"}}};

ImportedFile describe(const datasource::edt::EDT& rows, const ImportKind& kind) {
  return kind.people ? DescribeFile(rows, {"name", "surname"}) : DescribeFile(rows, {"name"});
}

// The file's line of row `index`, or 0 past its rows.
std::int64_t lineOf(const datasource::edt::EDT& rows, std::size_t index) {
  return index < rows.Size() ? rows.Line(index) : 0;
}

// The form's choice to pass over the rows of records stored already.
bool skipsStored(const http::MultipartForm& form) {
  auto found = form.value.find(kSkipStoredField);
  return found != form.value.end() && !found->second.empty() && found->second.front() == "1";
}

// What an import did: "40 teachers imported", and with the choice to skip, "…, 10
// skipped".
std::string importedNotice(const ImportKind& kind, const orm::ImportCounts& counts, bool skip) {
  std::string text =
      fmt::format("{} {} imported", counts.created, counts.created == 1 ? kind.record : kind.list);
  if (skip) text += fmt::format(", {} skipped", counts.skipped);
  return text;
}

template <class T>
void importHandler(http::ResponseWriter& w, http::Request& r, const ImportKind& kind) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  // The whole file is read into rows before the first record is made.
  auto rows = datasource::edt::NewImporter(uploadedFile(r, kind.field, form).content, kind.header,
                                           importLimits());
  if (!rows) http::Panic(ImportFailure(rows.error().message, 0));
  const bool skip = skipsStored(form);
  // With the choice, rows whose record is stored already or made by an earlier row.
  orm::Repeats repeats;
  if (skip) repeats = check(orm::FindRepeats<T>(currDB, *rows));
  orm::ImportCounts counts;
  auto imported = orm::ImportRows<T>(currDB, *rows, counts, skip ? &repeats : nullptr);
  if (!imported) {
    http::Panic(
        ImportFailure(fmt::format("line {}: {}", lineOf(*rows, counts.created + counts.skipped),
                                  imported.error().message),
                      counts.created));
  }
  SetNotice(w, importedNotice(kind, counts, skip));
  http::Redirect(w, r, "/" + kind.list, 303);
}

// The rows a preview lists; it counts those after them.
constexpr std::size_t kShownRows = 1000;

template <class T>
PreviewRecord previewRecord(const T& record, std::int64_t line) {
  PreviewRecord shown;
  shown.Line = line;
  shown.Name = record.Name;
  if constexpr (std::is_same_v<T, orm::Teacher>) {
    shown.Surname = record.Surname;
    shown.Username = record.Username;
    shown.Email = record.Email;
  }
  return shown;
}

// Fills the page with what importing the rows would create.
template <class T>
void previewImport(ImportPreviewPage& page, const datasource::edt::EDT& rows, bool skip) {
  const orm::ImportPreview<T> preview =
      check(orm::PreviewImport<T>(currDB, rows, skip, kShownRows));
  for (std::size_t index : preview.skippedRows) page.SkippedLines.push_back(lineOf(rows, index));
  for (const auto& created : preview.listed) {
    PreviewRecord shown = previewRecord(created.record, lineOf(rows, created.row));
    // What the row repeats: "stored", an earlier row's line, or nothing.
    if (preview.repeats.OfStored(created.row)) {
      shown.Repeats = "stored";
    } else if (preview.repeats.Repeated(created.row)) {
      shown.Repeats = std::to_string(lineOf(rows, preview.repeats.FirstRow(created.row)));
    }
    page.Records.push_back(std::move(shown));
  }
  page.Created = static_cast<std::int64_t>(preview.created);
  page.NotListed = static_cast<std::int64_t>(preview.created - preview.listed.size());
  page.Repeated = static_cast<std::int64_t>(preview.repeated);
  if (preview.failedRow) {
    page.Failed = true;
    page.FailedLine = lineOf(rows, *preview.failedRow);
    page.Error = fmt::format("line {}: {}", page.FailedLine, preview.failure.message);
  }
}

template <class T>
void previewHandler(http::ResponseWriter& w, http::Request& r, const ImportKind& kind) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  const http::FilePart& file = uploadedFile(r, kind.field, form);
  ImportPreviewPage page;
  page.List = kind.list;
  page.Record = kind.record;
  page.People = std::is_same_v<T, orm::Teacher>;
  page.FileName = file.fileName;
  page.Field = kind.field;
  page.ImportUrl = "/" + kind.list + "/import";
  page.SkipStored = skipsStored(form);
  {
    // The rows are let go before the page is made, which holds the file once more.
    auto rows = datasource::edt::NewImporter(file.content, kind.header, importLimits());
    if (!rows) {
      // A CSV error fails the whole file before any row.
      page.Failed = true;
      page.Error = rows.error().message;
    } else {
      page.Rows = static_cast<std::int64_t>(rows->Records().size());
      page.File = describe(*rows, kind);
      previewImport<T>(page, *rows, page.SkipStored);
    }
  }
  // Only a file that imports is offered for import again.
  if (!page.Failed) page.Content = carriedFile(file.content);
  releaseUpload(r, form);
  reservePreviewPage(w, page.Content, page.Records.size());
  renderPage(w, r, "imports_preview", page);
}

}  // namespace

ImportedFile DescribeFile(const datasource::edt::EDT& rows,
                          std::initializer_list<std::string_view> keys) {
  ImportedFile file;
  if (rows.Format().encoding != datasource::edt::FileFormat::kUTF8) {
    file.Encoding = rows.Format().encoding;
  }
  file.Semicolons = rows.Format().separator == ';';
  for (std::size_t i = 0; i < rows.Header().size(); ++i) {
    const std::string& key = rows.Keys()[i];
    const bool read =
        rows.Column(key) == i && std::find(keys.begin(), keys.end(), key) != keys.end();
    (read ? file.ColumnsRead : file.ColumnsNotRead).push_back(rows.Header()[i]);
  }
  return file;
}

std::string ImportFailure(std::string_view message, std::size_t created) {
  if (created == 0) return fmt::format("{}; nothing was imported", message);
  if (created == 1) return fmt::format("{}; the 1 row before it was imported", message);
  return fmt::format("{}; the {} rows before it were imported", message, created);
}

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

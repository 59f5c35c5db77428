// The bulk imports: a CSV file uploaded from a list page becomes one teacher, class
// or subject per row; the preview runs the same import and rolls it back.
#include "api/imports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "datasource/edt/edt.hpp"
#include "detail/respond.hpp"
#include "detail/upload.hpp"
#include "orm/records.hpp"
#include "orm/rows.hpp"
#include "orm/same_record.hpp"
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

// The keys of the records of T that `db` holds.
template <class T>
std::unordered_set<std::string> storedKeys(const store::DB& db) {
  std::vector<T> stored;
  check(db.Find(stored));
  std::unordered_set<std::string> keys;
  for (const T& record : stored) keys.insert(orm::SameRecordKey(record));
  return keys;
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
  std::function<bool(const datasource::Row&)> repeated;
  if (skip) {
    repeated = [first = orm::FirstRowsOfRecords<T>(*rows, storedKeys<T>(currDB))](
                   const datasource::Row& row) { return first[row.Index()] != row.Index(); };
  }
  orm::Importable<T> importable;
  orm::ImportCounts counts;
  auto imported = orm::Import(currDB, importable, *rows, counts, repeated);
  if (!imported) {
    http::Panic(
        ImportFailure(fmt::format("line {}: {}", lineOf(*rows, counts.created + counts.skipped),
                                  imported.error().message),
                      counts.created));
  }
  SetNotice(w, importedNotice(kind, counts, skip));
  http::Redirect(w, r, "/" + kind.list, 303);
}

// Thrown to end the preview's transaction, which must never commit.
struct RollBack {};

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

// Runs the import on a transaction and reads back what it created there, then rolls
// everything back: the preview cannot differ from the import, and writes nothing.
template <class T>
void previewImport(ImportPreviewPage& page, const datasource::edt::EDT& rows, bool skip) {
  auto done = currDB.Transaction([&](const store::Tx& tx) {
    std::uint64_t last = 0;
    std::unordered_set<std::string> stored;
    {
      std::vector<T> before;
      check(tx.Find(before));
      for (const T& record : before) {
        last = std::max(last, record.ID);
        stored.insert(orm::SameRecordKey(record));
      }
    }
    const std::vector<std::uint32_t> firstRows = orm::FirstRowsOfRecords<T>(rows, stored);
    // What row `index` repeats: "stored", an earlier row's line, or nothing.
    auto repeats = [&](std::size_t index) -> std::string {
      if (firstRows[index] == orm::kStoredRecord) return "stored";
      return firstRows[index] == index ? std::string()
                                       : std::to_string(lineOf(rows, firstRows[index]));
    };

    // The rows the import goes on to create, by index, and those it passes over.
    std::vector<std::uint32_t> kept;
    kept.reserve(rows.Size());
    std::uint32_t next = 0;
    auto visit = [&](const datasource::Row&) {
      const std::uint32_t index = next++;
      if (skip && firstRows[index] != index) {
        page.SkippedLines.push_back(lineOf(rows, index));
        return true;
      }
      kept.push_back(index);
      return false;
    };
    // The first rows are imported and read back to be shown; the rest only imported,
    // so that a long file costs the page no more than the rows it lists.
    orm::Importable<T> importable;
    const std::size_t shownRows = std::min(rows.Size(), kShownRows);
    orm::ImportCounts shownCounts, restCounts;
    auto imported =
        orm::Import(tx, importable, datasource::RowRange(rows, 0, shownRows), shownCounts, visit);
    // Every created row makes one record, so ids above the last one are the rows'.
    std::vector<T> created;
    check(tx.Where("id > ?", last).Find(created));
    std::sort(created.begin(), created.end(), [](const T& a, const T& b) { return a.ID < b.ID; });
    for (std::size_t i = 0; i < created.size(); ++i) {
      PreviewRecord shown = previewRecord(created[i], lineOf(rows, kept[i]));
      shown.Repeats = repeats(kept[i]);
      page.Repeated += shown.Repeats.empty() ? 0 : 1;
      page.Records.push_back(std::move(shown));
    }
    if (imported && shownRows < rows.Size()) {
      imported = orm::Import(tx, importable, datasource::RowRange(rows, shownRows, rows.Size()),
                             restCounts, visit);
      // The rows of the rest that were created: the first kept ones after those shown
      // (a failing row was kept, but not created).
      for (std::size_t k = created.size(); k < created.size() + restCounts.created; ++k) {
        if (!repeats(kept[k]).empty()) ++page.Repeated;
      }
    }
    page.Created = static_cast<std::int64_t>(created.size() + restCounts.created);
    page.NotListed = static_cast<std::int64_t>(restCounts.created);
    if (!imported) {
      page.Failed = true;
      page.FailedLine = lineOf(rows, shownCounts.created + shownCounts.skipped +
                                         restCounts.created + restCounts.skipped);
      page.Error = fmt::format("line {}: {}", page.FailedLine, imported.error().message);
    }
    throw RollBack{};
  });
  // Reached only when the transaction could not begin.
  check(done);
  http::Panic("the preview's transaction was not rolled back");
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
      try {
        previewImport<T>(page, *rows, page.SkipStored);
      } catch (const RollBack&) {
      }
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

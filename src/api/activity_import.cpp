// The activity import's pages: the upload, its preview and the import itself; the
// checks, the plan and the saves are the import's operations (orm/activity_import.hpp).
#include "orm/activity_import.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/api.hpp"
#include "api/imports.hpp"
#include "datasource/edt/edt.hpp"
#include "detail/respond.hpp"
#include "detail/upload.hpp"
#include "orm/orm.hpp"
#include "platform/http/redirect.hpp"

namespace zeltra::api {
namespace {

using orm::currDB;

const std::string kField = "activities_import";

using orm::kActivityClassColumn;
using orm::kActivityHoursColumn;
using orm::kActivitySubjectColumn;
using orm::kActivityTeacherColumn;

// The headers of the activities export, read as the import's columns, so that an
// export imports back; its other columns are not read.
const datasource::edt::FieldMapping kExportHeaders = {
    {"Class", kActivityClassColumn},
    {"Subject", kActivitySubjectColumn},
    {"Teacher's user name", kActivityTeacherColumn},
    {"Hours", kActivityHoursColumn}};

// A large school has a few thousand activities; each costs about ten statements in
// the one transaction, so a longer list is refused before it is even parsed.
constexpr std::size_t kMaxRows = 5000;

// The file's rows; a list too long or not CSV fails before any read of the tables,
// one too long as soon as its rows are counted past the most an import takes.
Result<datasource::edt::EDT> readRows(std::string_view content) {
  return datasource::edt::NewImporter(content, kExportHeaders, importLimits(kMaxRows));
}

}  // namespace

void activitiesImportHandler(http::ResponseWriter& w, http::Request& r) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  auto rows = readRows(uploadedFile(r, kField, form).content);
  if (!rows) http::Panic(ImportFailure(rows.error().message, 0));
  // Whatever failed, the transaction took every row with it.
  auto done = orm::ImportActivities(currDB, *rows);
  if (!done) http::Panic(ImportFailure(done.error().message, 0));
  const std::size_t imported = *done;
  SetNotice(w, fmt::format("{} {} imported", imported, imported == 1 ? "activity" : "activities"));
  http::Redirect(w, r, "/activities", 303);
}

void activitiesImportPreviewHandler(http::ResponseWriter& w, http::Request& r) {
  ReleaseMemoryAfterwards release(r);
  http::MultipartForm form;
  const http::FilePart& file = uploadedFile(r, kField, form);
  ActivityImportPreviewPage page;
  page.FileName = file.fileName;
  page.Field = kField;
  page.ImportUrl = "/activities/import";
  {
    // The rows are let go before the page is made, which holds the file once more.
    auto rows = readRows(file.content);
    if (!rows) {
      page.Failed = true;
      page.Error = rows.error().message;
    } else {
      page.Rows = static_cast<std::int64_t>(rows->Records().size());
      page.File = DescribeFile(*rows, {kActivityClassColumn, kActivitySubjectColumn,
                                       kActivityTeacherColumn, kActivityHoursColumn});
      auto preview = orm::PreviewActivityImport(currDB, *rows);
      if (preview) {
        page.Activities = std::move(preview->activities);
        page.Teachers = std::move(preview->teachers);
      } else {
        page.Failed = true;
        page.Error = preview.error().message;
      }
    }
  }
  // Only a file that imports is offered for import again.
  if (!page.Failed) page.Content = carriedFile(file.content);
  releaseUpload(r, form);
  reservePreviewPage(w, page.Content, page.Activities.size());
  renderPage(w, r, "activities_import_preview", page);
}

}  // namespace zeltra::api

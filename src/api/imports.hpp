// The page data of the import preview, which shows what an upload would create.
#pragma once

#include <boost/describe.hpp>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "api/page_frame.hpp"
#include "datasource/edt/edt.hpp"
#include "orm/activity_import.hpp"
#include "platform/http/request.hpp"

namespace zeltra::api {

// How the preview read the file: what a spreadsheet may have done to it, and which
// of its columns the import reads.
struct ImportedFile {
  std::string Encoding;  // "Windows-1252" for a file that is not UTF-8; else empty
  bool Semicolons = false;
  std::vector<std::string> ColumnsRead;
  std::vector<std::string> ColumnsNotRead;
};
BOOST_DESCRIBE_STRUCT(ImportedFile, (), (Encoding, Semicolons, ColumnsRead, ColumnsNotRead))

// The file as read, with the header cells that give one of `keys` as read: the
// rightmost such cell of each key, as the rows keep it.
ImportedFile DescribeFile(const datasource::edt::EDT& rows,
                          std::initializer_list<std::string_view> keys);

// The message of an import that failed, for the office: `message` and what was
// stored before the failure.
std::string ImportFailure(std::string_view message, std::size_t created);

// One record the import would create; the person fields stay empty for classes
// and subjects.
struct PreviewRecord {
  std::int64_t Line = 0;  // the file's line of the row
  std::string Name;
  std::string Surname;
  std::string Username;
  std::string Email;
  // What the row repeats: "stored" for a stored record, an earlier line's number,
  // or empty when it repeats nothing.
  std::string Repeats;
};
BOOST_DESCRIBE_STRUCT(PreviewRecord, (), (Line, Name, Surname, Username, Email, Repeats))

// "imports_preview": the records of the rows before the first failing one (all of
// them when none fails; the first thousand listed, the rest counted), and the file
// again so that the page can import it.
struct ImportPreviewPage : PageFrame {
  std::string List;    // "teachers", "classes" or "subjects"
  std::string Record;  // "teacher", "class" or "subject"
  bool People = false;
  std::string FileName;
  std::string Field;      // the upload field of the import
  std::string Content;    // the file as the page carries it
  std::string ImportUrl;  // where the same file is posted to import it
  std::int64_t Rows = 0;  // data rows in the file; 0 when it could not be read
  ImportedFile File;
  bool SkipStored = false;  // the office chose to pass over rows already stored
  std::vector<std::int64_t> SkippedLines;
  std::vector<PreviewRecord> Records;  // those of the first rows
  std::int64_t Created = 0;            // records the import would create, those listed or not
  std::int64_t NotListed = 0;          // of them, those after the ones listed
  std::int64_t Repeated = 0;           // of them, those that repeat a stored one or an earlier row
  bool Failed = false;
  std::int64_t FailedLine = 0;  // 0 when the whole file fails (a CSV error)
  std::string Error;
};
BOOST_DESCRIBE_STRUCT(ImportPreviewPage, (PageFrame),
                      (List, Record, People, FileName, Field, Content, ImportUrl, Rows, File,
                       SkipStored, SkippedLines, Records, Created, NotListed, Repeated, Failed,
                       FailedLine, Error))

// "activities_import_preview": the activities a file would create and the current
// hours they would give, or why the file cannot be imported; an activity file is
// imported whole or not at all.
struct ActivityImportPreviewPage : PageFrame {
  std::string FileName;
  std::string Field;
  std::string Content;  // the file as the page carries it
  std::string ImportUrl;
  std::int64_t Rows = 0;  // data rows in the file; 0 when it could not be read
  ImportedFile File;
  std::vector<orm::ImportedActivity> Activities;
  std::vector<orm::ChangedHours> Teachers;
  bool Failed = false;
  std::string Error;
};
BOOST_DESCRIBE_STRUCT(ActivityImportPreviewPage, (PageFrame),
                      (FileName, Field, Content, ImportUrl, Rows, File, Activities, Teachers,
                       Failed, Error))

}  // namespace zeltra::api

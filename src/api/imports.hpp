// The page data of the import preview, which shows what an upload would create.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace zeltra::api {

// One record the import would create; the person fields stay empty for classes
// and subjects.
struct PreviewRecord {
  std::int64_t Row = 0;  // the data row of the file, counted from 1 after the header
  std::string Name;
  std::string Surname;
  std::string Username;
  std::string Email;
};
BOOST_DESCRIBE_STRUCT(PreviewRecord, (), (Row, Name, Surname, Username, Email))

// "imports_preview": the records of the rows before the first failing one (all of
// them when none fails), and the file again so that the page can import it.
struct ImportPreviewPage {
  std::string List;    // "teachers", "classes" or "subjects"
  std::string Record;  // "teacher", "class" or "subject"
  bool People = false;
  std::string FileName;
  std::string Field;      // the upload field of the import
  std::string Content;    // the file, URL-safe Base64 with padding
  std::string ImportUrl;  // where the same file is posted to import it
  std::int64_t Rows = 0;  // data rows in the file; 0 when it could not be read
  std::vector<PreviewRecord> Records;
  bool Failed = false;
  std::int64_t FailedRow = 0;  // 0 when the whole file fails (a CSV error)
  std::string Error;
};
BOOST_DESCRIBE_STRUCT(ImportPreviewPage, (),
                      (List, Record, People, FileName, Field, Content, ImportUrl, Rows, Records,
                       Failed, FailedRow, Error))

// One row of an activity file as the import saves it.
struct PreviewActivity {
  std::int64_t Line = 0;  // the file's line, the header being line 1
  std::string Name;       // as the save names it
  std::string Class;
  std::string Subject;
  std::string Teacher;  // "Surname Name"; empty for none
  std::string Username;
  std::int64_t Hours = 0;
};
BOOST_DESCRIBE_STRUCT(PreviewActivity, (), (Line, Name, Class, Subject, Teacher, Username, Hours))

// A teacher whose current hours the activity import changes.
struct PreviewTeacherHours {
  std::uint64_t ID = 0;
  std::string Teacher;  // "Surname Name"
  std::int64_t Hours = 0;
  std::int64_t CurrHours = 0;  // before the import
  std::int64_t NewHours = 0;   // after it
};
BOOST_DESCRIBE_STRUCT(PreviewTeacherHours, (), (ID, Teacher, Hours, CurrHours, NewHours))

// "activities_import_preview": the activities a file would create and the current
// hours they would give, or why the file cannot be imported; an activity file is
// imported whole or not at all.
struct ActivityImportPreviewPage {
  std::string FileName;
  std::string Field;
  std::string Content;  // the file, URL-safe Base64 with padding
  std::string ImportUrl;
  std::int64_t Rows = 0;  // data rows in the file; 0 when it could not be read
  std::vector<PreviewActivity> Activities;
  std::vector<PreviewTeacherHours> Teachers;
  bool Failed = false;
  std::string Error;
};
BOOST_DESCRIBE_STRUCT(ActivityImportPreviewPage, (),
                      (FileName, Field, Content, ImportUrl, Rows, Activities, Teachers, Failed,
                       Error))

}  // namespace zeltra::api

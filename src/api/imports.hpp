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

}  // namespace zeltra::api

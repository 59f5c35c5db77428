// The activity import: a CSV list of class, subject, teacher and hours becomes one
// activity per row, saved as the activity form saves one. Unlike the other imports
// the file goes in whole or not at all: a half-imported timetable is worse than none.
// Every row is matched against the stored records before the first write, and the
// writes share one transaction.
#pragma once

#include <boost/describe.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datasource/edt/edt.hpp"
#include "platform/store/db.hpp"

namespace zeltra::orm {

// The header names of the file, which the form shows; they are the row keys too.
inline const std::string kActivityClassColumn = "class";
inline const std::string kActivitySubjectColumn = "subject";
inline const std::string kActivityTeacherColumn = "teacher";  // the user name; empty for none
inline const std::string kActivityHoursColumn = "hours";

// Imports every row of `file` or none: the first row that cannot be matched (its
// class, subject or teacher is not there or not alone under its name, its hours are
// not a whole number in range, or it repeats an activity of the file or of the
// tables) or that the store refuses fails the import with its line. Imports of
// activities take turns, so that a file imported twice at once lands once. The
// number of activities imported.
Result<std::size_t> ImportActivities(const store::DB& db, const datasource::edt::EDT& file);

// One row of the file as the import saves it; the preview page lists these.
struct ImportedActivity {
  std::int64_t Line = 0;  // the file's line, the header being line 1
  std::string Name;       // as the save names it
  std::string Class;
  std::string Subject;
  std::string Teacher;  // "Surname Name"; empty for none
  std::string Username;
  std::int64_t Hours = 0;
};
BOOST_DESCRIBE_STRUCT(ImportedActivity, (), (Line, Name, Class, Subject, Teacher, Username, Hours))

// A teacher whose current hours the import changes.
struct ChangedHours {
  std::uint64_t ID = 0;
  std::string Teacher;  // "Surname Name"
  std::int64_t Hours = 0;
  std::int64_t CurrHours = 0;  // before the import
  std::int64_t NewHours = 0;   // after it
};
BOOST_DESCRIBE_STRUCT(ChangedHours, (), (ID, Teacher, Hours, CurrHours, NewHours))

// What importing the file would do, found by importing it in a transaction that is
// rolled back: every activity, and the teachers whose hours change, by name.
struct ActivityImportPreview {
  std::vector<ImportedActivity> activities;
  std::vector<ChangedHours> teachers;
};

// The preview of importing `file`, or the failure that importing it would meet.
Result<ActivityImportPreview> PreviewActivityImport(const store::DB& db,
                                                    const datasource::edt::EDT& file);

}  // namespace zeltra::orm

// The CSV exports of the four lists, for the school to hand out or load elsewhere.
// Each is written whole by one function, in a fixed number of statements whatever
// the number of rows (the relations of an empty list are not read), with a header
// row first. Lists inside a cell (a teacher's
// classes, a class's teachers, ...) are sorted by name and joined by "; ". The
// password digest is never written.
#pragma once

#include <string>

#include "platform/store/db.hpp"

namespace zeltra::api {

// Each writes its fields with `separator` between them (";" for spreadsheets in
// languages whose decimal mark is a comma).
//
// Name, Surname, User name, E-mail, Telephone, Hours, Current hours, Classes,
// Subjects; by surname.
void WriteTeachersCSV(const store::DB& db, std::string& out, char separator = ',');
// Name, Coordinator, Minuter, Teachers, Activities, Hours; by name.
void WriteClassesCSV(const store::DB& db, std::string& out, char separator = ',');
// Name, Teachers, Activities, Hours; by name.
void WriteSubjectsCSV(const store::DB& db, std::string& out, char separator = ',');
// Name, Class, Subject, Teacher, Teacher's user name, Hours; by class, then subject.
void WriteActivitiesCSV(const store::DB& db, std::string& out, char separator = ',');

}  // namespace zeltra::api

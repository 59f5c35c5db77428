// A teacher's class and subject links made by hand, beside those the activities
// keep (see activity.hpp).
#pragma once

#include "orm/class.hpp"
#include "orm/subject.hpp"
#include "orm/teacher.hpp"
#include "platform/store/db.hpp"

namespace zeltra::orm {

// Links the class or subject to the teacher unless the two are linked already; true
// when it added the link.
Result<bool> LinkOnce(const store::DB& db, Teacher& teacher, Class& schoolClass);
Result<bool> LinkOnce(const store::DB& db, Teacher& teacher, Subject& subject);

// Unlinks the class from the teacher, both by id; a teacher who no longer teaches
// the class holds none of its roles. The unlink and the roles it clears are one
// transaction, which goes again from the start after a deadlock.
Result<void> UnlinkClass(const store::DB& db, store::IdArg teacherID, store::IdArg classID);
// Unlinks the subject from the teacher, both by id.
Result<void> UnlinkSubject(const store::DB& db, store::IdArg teacherID, store::IdArg subjectID);

}  // namespace zeltra::orm

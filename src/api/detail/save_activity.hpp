// The one way an activity is named and saved, shared by its form and its import, so
// that an imported activity gets the same name and bookkeeping as one added by hand.
#pragma once

#include "orm/records.hpp"
#include "platform/http/request.hpp"
#include "platform/store/db.hpp"

namespace zeltra::api {

// Gives `activity` the class and subject, names it after them and its hours, and
// saves its own row through `db`, which runs the bookkeeping hooks; any failure
// fails the request.
void saveActivity(const store::DB& db, orm::Activity& activity, const orm::Class& schoolClass,
                  const orm::Subject& subject);

// Reads the posted form onto `activity`, looks up the class and subject it names,
// and saves it as above.
void saveActivity(const store::DB& db, const http::Request& r, orm::Activity& activity);

}  // namespace zeltra::api

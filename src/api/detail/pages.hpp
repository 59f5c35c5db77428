// What the page handlers share besides answering: finding the record a path
// names, the answer of a delete, decoding posted forms onto records, and writing
// only a record's own row.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "api/page_frame.hpp"
#include "api/trash.hpp"
#include "orm/form_checks.hpp"
#include "orm/form_rules.hpp"
#include "orm/names.hpp"
#include "orm/orm.hpp"
#include "orm/records.hpp"
#include "platform/forms/decode.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/store/db.hpp"
#include "respond.hpp"

namespace zeltra::api {

// The record whose id is the path value "id"; one that is not there fails the
// request.
template <class R>
R firstByPathID(const http::Request& r) {
  R found;
  check(orm::currDB.First(found, r.PathValue("id")));
  return found;
}

// The delete of a list's record: deletes the record that the path's id names with
// `remove` (an operation of the record that gives it as deleted), leaves the notice
// `notice` words for it with the link that takes it back from the trash, and answers
// with where the page goes next: the list.
template <class Remove, class Notice>
void deleteAndAnswer(http::ResponseWriter& w, const http::Request& r, std::string_view list,
                     Remove remove, Notice notice) {
  auto record = check(remove(orm::currDB, r.PathValue("id")));
  SetNotice(w, notice(record), RestoreURL(list, record.ID));
  writeJSON(w, {{"redirect_url", fmt::format("/{}", list)}});
}

// What the delete dialog says of the activities a delete leaves behind: "Its 3
// activities (9 h) stay, without a class."; empty when there are none.
inline std::string DeleteEffect(const orm::ActivitiesLeft& left, std::string_view possessive,
                                std::string_view record) {
  if (left.Count == 0) return {};
  return fmt::format("{} {} {} ({} h) {}, without a {}.", possessive, left.Count,
                     left.Count == 1 ? "activity" : "activities", left.Hours,
                     left.Count == 1 ? "stays" : "stay", record);
}

// Parses the posted form and decodes it onto `record`; a failure fails the request.
// The form names the record's own fields only: a posted ID would make the save
// write another record's row, so it fails the request like an unknown field; so does
// a field that only the store or the bookkeeping writes, before anything is decoded.
template <class R>
void decodeForm(const http::Request& r, R& record) {
  auto posted = r.PostForm();
  if (!posted) http::Panic("the form could not be parsed");
  for (const auto& [name, values] : *posted) {
    std::string_view first = std::string_view(name).substr(0, name.find('.'));
    if (orm::IsSystemField<R>(first))
      http::Panic("the form may not set " + std::string(first) + ": only the system writes it");
  }
  const std::uint64_t id = record.ID;
  if (auto decoded = forms::Decode(record, *posted); !decoded) http::Panic(decoded.error());
  if (record.ID != id) http::Panic("the form may not change the record's ID");
}

// Writes the record's own row and nothing else: related records that the form
// may have named (Teachers.0.Name, Coordinator.Name, ...) are not created or
// changed through it.
inline store::DB ownRow() {
  return orm::currDB.SaveAssociations(false);
}

// Fails the request when `hours` are outside the weekly hours a form may give.
inline void checkHours(std::int64_t hours) {
  check(orm::CheckHours(hours));
}

// Fails the request when the `field` that a form left in the record is blank.
inline void checkName(std::string_view field, std::string_view value) {
  check(orm::CheckName(field, value));
}

}  // namespace zeltra::api

// The trash: the deleted teachers, classes, subjects and activities, each of which
// can be taken back.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/page_frame.hpp"
#include "orm/records.hpp"

namespace zeltra::api {

// A deleted record with when it was deleted, as the office reads it
// ("21 Dec 2026, 09:05", the server's local time).
template <class R>
struct Trashed {
  R Record;
  std::string Deleted;
  BOOST_DESCRIBE_CLASS(Trashed, (), (Record, Deleted), (), ())
};

// "trash": the deleted records, the latest first.
struct TrashPage : PageFrame {
  std::vector<Trashed<orm::Teacher>> Teachers;
  std::vector<Trashed<orm::Class>> Classes;
  std::vector<Trashed<orm::Subject>> Subjects;
  std::vector<Trashed<orm::Activity>> Activities;
};
BOOST_DESCRIBE_STRUCT(TrashPage, (PageFrame), (Teachers, Classes, Subjects, Activities))

// Where a POST takes the deleted record `id` of `list` ("teachers", ...) back.
std::string RestoreURL(std::string_view list, std::uint64_t id);

}  // namespace zeltra::api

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

// "trash": the deleted records, the latest first.
struct TrashPage : PageFrame {
  std::vector<orm::Teacher> Teachers;
  std::vector<orm::Class> Classes;
  std::vector<orm::Subject> Subjects;
  std::vector<orm::Activity> Activities;
};
BOOST_DESCRIBE_STRUCT(TrashPage, (PageFrame), (Teachers, Classes, Subjects, Activities))

// Where a POST takes the deleted record `id` of `list` ("teachers", ...) back.
std::string RestoreURL(std::string_view list, std::uint64_t id);

}  // namespace zeltra::api

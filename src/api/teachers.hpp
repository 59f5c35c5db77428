// The page data that the teacher handlers hand to their templates, and the steps
// of the teacher list, which the list handler runs one after the other.
#pragma once

#include "orm/records.hpp"
#include "platform/html/value.hpp"
#include "platform/unicode/unicode.hpp"

#include <boost/describe.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zeltra::api {

// "teachers": every teacher with its classes and subjects.
struct TeachersPage {
  std::vector<orm::Teacher> Teachers;
};
BOOST_DESCRIBE_STRUCT(TeachersPage, (), (Teachers))

// "teachers_show": the teacher (its own lists empty) and its three lists; then
// every class and subject, the choices of the page's link pickers.
struct TeacherPage {
  orm::Teacher Teacher;
  std::vector<orm::Subject> Subjects;
  std::vector<orm::Class> Classes;
  std::vector<orm::Activity> Activities;
  std::vector<orm::Class> AllClasses;
  std::vector<orm::Subject> AllSubjects;
};
BOOST_DESCRIBE_STRUCT(TeacherPage, (),
                      (Teacher, Subjects, Classes, Activities, AllClasses, AllSubjects))

// "teachers_add_update" for a new teacher.
struct AddPage {
  bool Update = false;
  html::TrustedURL SubmitUrl;
};
BOOST_DESCRIBE_STRUCT(AddPage, (), (Update, SubmitUrl))

// "teachers_add_update" for a stored one.
struct UpdatePage {
  bool Update = true;
  html::TrustedURL SubmitUrl;
  orm::Teacher Teacher;
};
BOOST_DESCRIBE_STRUCT(UpdatePage, (), (Update, SubmitUrl, Teacher))

// Sorts by the lower-cased text of `key`, compared byte by byte (so accented
// letters come after "z"); not stable. Each key is lower-cased once, not at every
// comparison.
template <class R, class Owner>
void SortByLowered(std::vector<R>& records, std::string Owner::*key) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    order.emplace_back(unicode::ToLower(records[i].*key), i);
  }
  std::sort(order.begin(), order.end());
  std::vector<R> sorted;
  sorted.reserve(records.size());
  for (auto& entry : order) sorted.push_back(std::move(records[entry.second]));
  records = std::move(sorted);
}

// The list's steps: every teacher with its classes and subjects from `db` (throws
// on a store failure), then sorted by surname.
TeachersPage LoadTeachersPage(const store::DB& db);
void SortTeachersPage(TeachersPage& page);

}  // namespace zeltra::api

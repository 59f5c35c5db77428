// The page data of the add and change forms: one form page type for every record,
// and the choice a drop-down list marks.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "api/page_frame.hpp"
#include "platform/html/value.hpp"

namespace zeltra::api {

// The choice a drop-down list marks: an id mapped to "selected"; other ids give "".
using Selection = std::map<std::uint64_t, std::string>;

// The one rule: the record `id` is chosen; 0 names none, so nothing is.
inline Selection Selected(std::uint64_t id) {
  if (id == 0) return {};
  return {{id, "selected"}};
}

// "<records>_add_update": the form of a new record (Update false) or of a stored one,
// with the address it posts to. `Data` holds the record by its field name and the
// form's choices; the form of a new record reads neither.
template <class Data>
struct FormPage : PageFrame, Data {
  bool Update = false;
  html::TrustedURL SubmitUrl;

  FormPage() = default;
  FormPage(bool update, std::string submitUrl) : Update(update), SubmitUrl{std::move(submitUrl)} {}

  BOOST_DESCRIBE_CLASS(FormPage, (PageFrame, Data), (Update, SubmitUrl), (), ())
};

}  // namespace zeltra::api

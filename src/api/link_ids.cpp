/*
 * Turns a request body such as {"ids": ["3", "7"]} into its id texts in order, duplicates kept, or
 * gives an error; whether a text is a number is not checked here.
 */
#include "detail/link_ids.hpp"

#include <boost/json.hpp>

namespace zeltra::api {

Result<std::vector<std::string>> DecodeIDs(std::string_view body) {
  auto invalid = [](std::string message) { return Error{ErrorCode::kInvalid, std::move(message)}; };
  boost::system::error_code ec;
  // Bad JSON, an empty body included, is reported through `ec` instead of thrown.
  boost::json::value parsed = boost::json::parse(body, ec);
  if (ec) return invalid("the request's JSON could not be read: " + ec.message());
  if (parsed.is_null()) return std::vector<std::string>{};
  if (!parsed.is_object()) return invalid("the request's JSON is not an object");
  const boost::json::value* ids = parsed.as_object().if_contains("ids");
  if (!ids || ids->is_null()) return std::vector<std::string>{};
  if (!ids->is_array()) return invalid("\"ids\" is not a list");
  const boost::json::array& list = ids->as_array();
  // Exactly kMaxLinkIDs ids still pass; a longer list is refused before any text is copied.
  if (list.size() > kMaxLinkIDs) {
    return Error{ErrorCode::kTooLarge, "\"ids\" has " + std::to_string(list.size()) +
                                           " ids; at most " + std::to_string(kMaxLinkIDs) +
                                           " are linked in one request"};
  }
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const boost::json::value& id : list) {
    // One wrong element refuses the whole list: ["3", 7] gives an error, not "3" alone.
    if (!id.is_string()) return invalid("an id of \"ids\" is not a string");
    texts.emplace_back(id.as_string());
  }
  return texts;
}

}  // namespace zeltra::api

// What the page handlers share: failing the request on a store outcome, and
// writing JSON answers.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "api/notice.hpp"
#include "api/page_frame.hpp"
#include "platform/http/guard.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/json/json.hpp"
#include "platform/store/db.hpp"
#include "renderer/renderer.hpp"

namespace zeltra::api {

// Fails the request when the operation of `outcome` failed, "record not found"
// included.
inline const store::DB& check(const store::DB& outcome) {
  if (auto error = outcome.Err()) http::Panic(*error);
  return outcome;
}

// The value of an operation that succeeded; one that failed fails the request.
template <typename T>
T check(Result<T> outcome) {
  if (!outcome) http::Panic(outcome.error());
  if constexpr (!std::is_void_v<T>) return std::move(*outcome);
}

// One object and a line feed, typed as JSON.
inline void writeJSON(http::ResponseWriter& w, const boost::json::value& answer) {
  w.Header().Set("Content-Type", "application/json");
  w.Write(json::Line(answer));
}

// Renders page `name` in layout "base", with the message that an action left for
// it; a failure fails the request.
template <class Page>
requires std::is_base_of_v<PageFrame, std::remove_cvref_t<Page>>
void renderPage(http::ResponseWriter& w, const http::Request& r, std::string_view name,
                Page&& page) {
  // A page that tells of the action it answers keeps its own message; one waiting
  // for it is cleared all the same, being older.
  ActionNotice waiting = TakeNotice(w, r);
  if (page.Notice.Text.empty()) page.Notice = std::move(waiting);
  if (auto rendered = renderer::Render(w, "base", name, page); !rendered) {
    http::Panic(rendered.error());
  }
}

}  // namespace zeltra::api

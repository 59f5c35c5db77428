// What the page handlers share: failing the request on a store outcome, and
// writing JSON answers.
#pragma once

#include "platform/http/guard.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/json/json.hpp"
#include "platform/store/db.hpp"
#include "renderer/renderer.hpp"

#include <string_view>

namespace zeltra::api {

// Fails the request when the operation of `outcome` failed, "record not found"
// included.
inline const store::DB& check(const store::DB& outcome) {
  if (auto error = outcome.Err()) http::Panic(error->message);
  return outcome;
}

// One object and a line feed, typed as JSON.
inline void writeJSON(http::ResponseWriter& w, const boost::json::value& answer) {
  w.Header().Set("Content-Type", "application/json");
  w.Write(json::Line(answer));
}

// Renders page `name` in layout "base"; a failure fails the request.
template <class Page>
void renderPage(http::ResponseWriter& w, std::string_view name, const Page& page) {
  if (auto rendered = renderer::Render(w, "base", name, page); !rendered) {
    http::Panic(rendered.error().message);
  }
}

}  // namespace zeltra::api

// Rendering pages: the Renderer interface, the renderer installed at start-up, and
// the package-level Render that page handlers call.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/error/error.hpp"
#include "platform/html/value.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::renderer {

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Renders page `name` by invoking its set's template `layout` with `data` (a nil
  // value for none) into `w`.
  virtual Result<void> Render(http::ResponseWriter& w, std::string_view layout,
                              std::string_view name, const html::Value& data) const = 0;
};

// Installs `renderer` as the one the package-level Render forwards to. Called once
// at start-up, before serving; nullptr uninstalls it.
void Use(std::shared_ptr<const Renderer> renderer);

// Forwards to the installed renderer; without one, returns an error and writes
// nothing.
Result<void> Render(http::ResponseWriter& w, std::string_view layout, std::string_view name,
                    const html::Value& data = html::Value());

// The same for a described record, read in place.
template <class T>
requires(!std::is_same_v<T, html::Value>) Result<void> Render(http::ResponseWriter& w,
                                                              std::string_view layout,
                                                              std::string_view name,
                                                              const T& data) {
  return Render(w, layout, name, html::ValueOf(data));
}

}  // namespace zeltra::renderer

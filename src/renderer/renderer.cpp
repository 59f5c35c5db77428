#include "renderer/renderer.hpp"

#include <atomic>

namespace zeltra::renderer {
namespace {

// currRenderer: set once at start-up, read by every request thread.
std::atomic<std::shared_ptr<const Renderer>>& currRenderer() {
  static std::atomic<std::shared_ptr<const Renderer>> installed;
  return installed;
}

}  // namespace

void Use(std::shared_ptr<const Renderer> renderer) {
  currRenderer().store(std::move(renderer));
}

Result<void> Render(http::ResponseWriter& w, std::string_view layout, std::string_view name,
                    const html::Value& data) {
  auto renderer = currRenderer().load();
  if (!renderer) {
    return Error{
        "You should set a renderer with Use() first if you want to use Renderer() package "
        "function."};
  }
  return renderer->Render(w, layout, name, data);
}

}  // namespace zeltra::renderer

// The renderer over the template files: every page file parsed, after all layout
// files, into a set of its own, once at start-up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "config/settings.hpp"
#include "platform/error/error.hpp"
#include "platform/html/template.hpp"
#include "renderer/renderer.hpp"

namespace zeltra::renderer {

class HTMLRenderer : public Renderer {
 public:
  // The directory the templates were loaded from.
  std::string TemplatePath;

  // Looks up the set of page `name`, sets Content-Type and executes its template
  // `layout` straight into `w`.
  Result<void> Render(http::ResponseWriter& w, std::string_view layout, std::string_view name,
                      const html::Value& data) const override;

 private:
  friend Result<std::shared_ptr<HTMLRenderer>> NewHTMLRenderer(std::string templatePath,
                                                               std::int64_t logLevel);

  // A page's set, and the size of its last answer: the next answer of the page
  // makes room for that much first, so that a list of megabytes is not copied over
  // and over as it grows.
  struct Page {
    std::unique_ptr<html::Set> set;
    mutable std::atomic<std::size_t> lastSize{0};
  };
  // Page name to its set; filled by NewHTMLRenderer, read-only afterwards.
  std::map<std::string, Page, std::less<>> templates;
};

// Loads templatePath/*.tpl as pages, each after templatePath/layout/*.tpl (both in
// lexical order). Page names drop two extensions ("teachers.html.tpl" ->
// "teachers"); pages whose names reduce alike share one set, the later file
// parsed last. Above log level 0, logs "Load <file> template" for each page file.
Result<std::shared_ptr<HTMLRenderer>> NewHTMLRenderer(std::string templatePath,
                                                      std::int64_t logLevel = config::LogLevel);

}  // namespace zeltra::renderer

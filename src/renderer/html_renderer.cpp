#include "renderer/html_renderer.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/log/log.hpp"

namespace zeltra::renderer {
namespace {

namespace fs = std::filesystem;

// Passes the engine's output on to the answer as it comes.
class AnswerWriter : public html::Writer {
 public:
  explicit AnswerWriter(http::ResponseWriter& w) : w_(w) {}
  void Write(std::string_view bytes) override { w_.Write(bytes); }
  std::span<char> Room(std::size_t size) override { return w_.Room(size); }
  void Commit(std::size_t used) override { w_.CommitRoom(used); }

 private:
  http::ResponseWriter& w_;
};

// The ".tpl" files directly in `dir`, as dir/name, in lexical order of the names.
// A missing directory has none.
Result<std::vector<fs::path>> listTemplates(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return std::vector<fs::path>{};
  }
  if (ec) return Error{"list " + dir.string() + ": " + ec.message()};
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".tpl") || entry.is_directory(ec)) continue;
    names.push_back(std::move(name));
  }
  if (ec) return Error{"list " + dir.string() + ": " + ec.message()};
  std::sort(names.begin(), names.end());
  std::vector<fs::path> paths;
  for (const auto& name : names) paths.push_back((dir / name).lexically_normal());
  return paths;
}

// The base name without its last extension, twice: "a.b.c.tpl" -> "a.b".
std::string pageName(const fs::path& file) {
  std::string name = file.filename().string();
  for (int i = 0; i < 2; ++i) {
    auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  return name;
}

}  // namespace

Result<void> HTMLRenderer::Render(http::ResponseWriter& w, std::string_view layout,
                                  std::string_view name, const html::Value& data) const {
  auto found = templates.find(name);
  if (found == templates.end()) {
    return Error{ErrorCode::kNotFound, "Template " + std::string(name) + " not found"};
  }
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  const Page& page = found->second;
  const std::size_t before = w.BytesWritten();
  // A little more than last time, for a list that has grown by a few rows since.
  const std::size_t expected = page.lastSize.load(std::memory_order_relaxed);
  w.Reserve(before + expected + expected / 16);
  AnswerWriter out(w);
  auto executed = page.set->Execute(out, layout, data);
  page.lastSize.store(w.BytesWritten() - before, std::memory_order_relaxed);
  return executed;
}

Result<std::shared_ptr<HTMLRenderer>> NewHTMLRenderer(std::string templatePath,
                                                      std::int64_t logLevel) {
  auto renderer = std::make_shared<HTMLRenderer>();
  renderer->TemplatePath = templatePath;
  auto pages = listTemplates(fs::path(templatePath));
  if (!pages) return pages.error();
  auto layouts = listTemplates(fs::path(templatePath) / "layout");
  if (!layouts) return layouts.error();
  for (const fs::path& page : *pages) {
    if (logLevel > 0) log::Printf("Load {} template", page.string());
    auto& set = renderer->templates[pageName(page)].set;
    if (!set) set = std::make_unique<html::Set>();
    for (const fs::path& layout : *layouts) {
      if (auto parsed = set->ParseFile(layout); !parsed) return parsed.error();
    }
    if (auto parsed = set->ParseFile(page); !parsed) return parsed.error();
  }
  return renderer;
}

}  // namespace zeltra::renderer

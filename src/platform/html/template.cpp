#include "platform/html/template.hpp"

#include "platform/html/escape.hpp"
#include "platform/html/exec.hpp"

#include <fstream>
#include <sstream>

namespace zeltra::html {

std::optional<Error> Set::Parse(std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (executed_) return Error{std::string(name) + ": cannot parse after the set was executed"};
  return detail::Parse(name, name, text, trees_);
}

std::optional<Error> Set::ParseFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"open " + path.string() + ": cannot read the file"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"read " + path.string() + ": cannot read the file"};
  std::lock_guard lock(mutex_);
  if (executed_) return Error{path.string() + ": cannot parse after the set was executed"};
  return detail::Parse(path.string(), path.filename().string(), text.str(), trees_);
}

bool Set::Has(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return trees_.find(name) != trees_.end();
}

std::optional<Error> Set::Execute(Writer& w, std::string_view name, const Value& data) const {
  const detail::Compiled* entry = nullptr;
  {
    std::lock_guard lock(mutex_);
    executed_ = true;
    auto found = compiled_.find(std::make_pair(std::string(name), detail::Context{}));
    if (found != compiled_.end() && found->second->end.state == detail::State::Text) {
      entry = found->second.get();
    } else {
      if (trees_.find(name) == trees_.end()) {
        return Error{"template \"" + std::string(name) + "\" is not defined"};
      }
      if (auto err = detail::Compile(trees_, std::string(name), compiled_, entry)) return err;
    }
  }
  detail::Output out(w);
  try {
    detail::Execute(*entry, data, out);
    out.Flush();
    return std::nullopt;
  } catch (const std::exception& e) {
    Error err{e.what()};
    try {
      out.Flush();
    } catch (...) {
      // The writer failed once already; what it holds is lost.
    }
    return err;
  }
}

}  // namespace zeltra::html

/*
 * Keeps a set of named templates that is filled first and then executed. Parsing adds trees under
 * the mutex until the first execution, which closes the set for good. Execute finds or compiles
 * the entry under that mutex, then runs it without the lock, so threads can render at once.
 */
#include "platform/html/template.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "detail/compile.hpp"
#include "detail/escape.hpp"
#include "detail/exec.hpp"
#include "detail/parse.hpp"

namespace zeltra::html {

struct Set::State {
  detail::Trees trees;
  std::mutex mutex;
  bool executed = false;
  detail::CompiledMap compiled;  // grows under mutex, entries never change
};

Set::Set() : state_(std::make_unique<State>()) {}
Set::~Set() = default;

Result<void> Set::Parse(std::string_view name, std::string_view text) {
  std::lock_guard lock(state_->mutex);
  if (state_->executed) {
    return Error{std::string(name) + ": cannot parse after the set was executed"};
  }
  return detail::Parse(name, name, text, state_->trees);
}

Result<void> Set::ParseFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"open " + path.string() + ": cannot read the file"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"read " + path.string() + ": cannot read the file"};
  // Taken only after the file is read, so disk access does not hold up other threads.
  std::lock_guard lock(state_->mutex);
  if (state_->executed) {
    return Error{path.string() + ": cannot parse after the set was executed"};
  }
  return detail::Parse(path.string(), path.filename().string(), text.str(), state_->trees);
}

bool Set::Has(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  return state_->trees.find(name) != state_->trees.end();
}

Result<void> Set::Execute(Writer& w, std::string_view name, const Value& data) const {
  const detail::Compiled* entry = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    // Set before the name is looked up, so even an execution that fails with kNotFound ends
    // parsing.
    state_->executed = true;
    auto& compiled = state_->compiled;
    auto found = compiled.find(std::make_pair(std::string(name), detail::Context{}));
    // An entry that ends outside the text state is not run from here; it goes to Compile like a
    // name not yet compiled.
    if (found != compiled.end() && found->second->end.state == detail::State::Text) {
      entry = found->second.get();
    } else {
      if (state_->trees.find(name) == state_->trees.end()) {
        return Error{ErrorCode::kNotFound, "template \"" + std::string(name) + "\" is not defined"};
      }
      if (auto made = detail::Compile(state_->trees, std::string(name), compiled, entry); !made) {
        return made.error();
      }
    }
  }
  // The lock is released by now; entry stays valid because compiled entries never change.
  detail::Output out(w);
  try {
    detail::Execute(*entry, data, out);
    out.Flush();
    return {};
  } catch (const std::exception& e) {
    Error err{e.what()};
    try {
      // Pushes out what was written before the failure; a second failure must not replace the
      // first error.
      out.Flush();
    } catch (...) {
      // The writer failed once already; what it holds is lost.
    }
    return err;
  }
}

}  // namespace zeltra::html

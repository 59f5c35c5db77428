// A set of named templates with contextual escaping.
//
//   html::Set set;
//   if (auto parsed = set.ParseFile("templates/layout/base.tpl"); !parsed) ...
//   if (auto parsed = set.ParseFile("templates/teachers.tpl"); !parsed) ...
//   html::StringWriter w(out);
//   if (auto done = set.Execute(w, "base", page); !done) ...
//
// The language is described in docs/templates.md. Parse every file first, then
// execute: after the first Execute the set is immutable and may be executed from
// any number of threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/html/value.hpp"
#include "platform/html/writer.hpp"

namespace zeltra::html {

class Set {
 public:
  Set();
  ~Set();
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  // Parses `text`; its top-level text becomes template `name`, each {{define}} and
  // {{block}} a template of its own. A later definition with a non-empty body
  // replaces an earlier one of the same name. Messages name `name` as the file.
  Result<void> Parse(std::string_view name, std::string_view text);

  // Reads and parses `path`; its top-level text is named after the file's base name.
  Result<void> ParseFile(const std::filesystem::path& path);

  // Whether a template called `name` is defined.
  bool Has(std::string_view name) const;

  // Runs template `name` with `data` as its dot, writing into `w` as it goes. An
  // error found before any output (an undefined template, a context that can't be
  // escaped) writes nothing; one found later leaves what was written.
  Result<void> Execute(Writer& w, std::string_view name, const Value& data) const;

  template <class T>
  Result<void> Execute(Writer& w, std::string_view name, const T& data) const {
    return Execute(w, name, ValueOf(data));
  }

 private:
  struct State;  // the parsed and the compiled templates, kept out of this header
  std::unique_ptr<State> state_;
};

}  // namespace zeltra::html

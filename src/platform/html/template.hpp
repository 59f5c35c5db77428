// A set of named templates with contextual escaping.
//
//   html::Set set;
//   if (auto err = set.ParseFile("templates/layout/base.tpl")) ...
//   if (auto err = set.ParseFile("templates/teachers.tpl")) ...
//   html::StringWriter w(out);
//   if (auto err = set.Execute(w, "base", page)) ...
//
// The language is described in docs/templates.md. Parse every file first, then
// execute: after the first Execute the set is immutable and may be executed from
// any number of threads at once.
#pragma once

#include "platform/html/compile.hpp"
#include "platform/html/error.hpp"
#include "platform/html/parse.hpp"
#include "platform/html/value.hpp"
#include "platform/html/writer.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zeltra::html {

class Set {
 public:
  Set() = default;
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;

  // Parses `text`; its top-level text becomes template `name`, each {{define}} and
  // {{block}} a template of its own. A later definition with a non-empty body
  // replaces an earlier one of the same name. Messages name `name` as the file.
  std::optional<Error> Parse(std::string_view name, std::string_view text);

  // Reads and parses `path`; its top-level text is named after the file's base name.
  std::optional<Error> ParseFile(const std::filesystem::path& path);

  // Whether a template called `name` is defined.
  bool Has(std::string_view name) const;

  // Runs template `name` with `data` as its dot, writing into `w` as it goes. An
  // error found before any output (an undefined template, a context that can't be
  // escaped) writes nothing; one found later leaves what was written.
  std::optional<Error> Execute(Writer& w, std::string_view name, const Value& data) const;

  template <class T>
  std::optional<Error> Execute(Writer& w, std::string_view name, const T& data) const {
    return Execute(w, name, ValueOf(data));
  }

 private:
  detail::Trees trees_;
  mutable std::mutex mutex_;
  mutable bool executed_ = false;
  mutable detail::CompiledMap compiled_;  // grows under mutex_, entries never change
};

}  // namespace zeltra::html

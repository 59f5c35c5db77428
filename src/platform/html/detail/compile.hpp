// The escaper: walks a template from the context it starts in, tells each action
// how to escape its value, and makes a copy of every called template for each
// context it is called in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ast.hpp"
#include "parse.hpp"
#include "platform/error/error.hpp"

namespace zeltra::html::detail {

using CompiledMap = std::map<std::pair<std::string, Context>, std::unique_ptr<Compiled>>;

// Compiles template `name` as a page (starting and ending in element text) into
// `compiled`, adding every copy it needs that `compiled` lacks. On an error
// `compiled` stays as it was.
Result<void> Compile(const Trees& trees, const std::string& name, CompiledMap& compiled,
                     const Compiled*& entry);

}  // namespace zeltra::html::detail

// From template text to trees: the lexer and the parser.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ast.hpp"
#include "platform/error/error.hpp"

namespace zeltra::html::detail {

using Trees = std::map<std::string, Tree, std::less<>>;

// Parses `text` (read from `file`, named in messages) into `trees`: its top-level
// text under `topName`, each {{define}} and {{block}} under its own name. A tree
// with a non-empty body replaces one of the same name; an empty one never does.
Result<void> Parse(std::string_view file, std::string_view topName, std::string_view text,
                   Trees& trees);

// Only white space text (and comments, which leave nothing): a definition that does
// not replace an earlier one.
bool IsEmptyTree(const std::vector<Node>& nodes);

}  // namespace zeltra::html::detail

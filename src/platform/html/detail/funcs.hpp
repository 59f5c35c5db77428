// The built-in functions that need more than a line: comparison and printing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/html/value.hpp"

namespace zeltra::html::detail {

// Go's fmt.Sprintf for the verbs templates use (%v %+v %s %q %d %x %X %o %b %c %t
// %f %e %g %T %%), with flags, width and precision.
void Sprintf(std::string_view format, std::span<const Value> args, std::string& out);

// Go's fmt.Sprint (spaces between operands when neither is a string) and
// fmt.Sprintln (spaces always, a line feed at the end).
void Sprint(std::span<const Value> args, bool ln, std::string& out);

// a == b for eq and ne. Numbers compare by value whatever their kinds, so that a
// uint64 id equals an int literal; nil equals only nil. Nothing on kinds that can't
// be compared, with `error` set.
std::optional<bool> Equal(const Value& a, const Value& b, std::string& error);

// a < b for lt, le, gt, ge on numbers, strings and times.
std::optional<bool> Less(const Value& a, const Value& b, std::string& error);

}  // namespace zeltra::html::detail

/*
 * Answers run-time questions about a type-erased Value by switching on its kind, and turns to the
 * TypeOps table where the answer depends on the C++ type.
 */
#include "platform/html/value.hpp"

namespace zeltra::html {

// Linear scan in which the first match wins; the result points into `fields` and holds only while
// that vector is unchanged.
const FieldEntry* TypeOps::Find(std::string_view wanted) const {
  for (const FieldEntry& f : fields) {
    if (f.name == wanted) return &f;
  }
  return nullptr;
}

bool Value::Truth() const {
  switch (kind_) {
    case Kind::Nil:
      return false;
    case Kind::Bool:
      return num_.b;
    case Kind::Int:
      return num_.i != 0;
    case Kind::Uint:
      return num_.u != 0;
    case Kind::Float:
      // NaN differs from 0 and so counts as true, while -0.0 is false.
      return num_.f != 0;
    case Kind::String:
    case Kind::TrustedURL:
      return len_ != 0;
    case Kind::List:
    case Kind::Map:
      return ops_->size(ptr_) != 0;
    case Kind::Time:
    case Kind::Record:
      // Even a time of 0 nanoseconds is true.
      return true;
  }
  return false;
}

std::string Value::TypeName() const {
  switch (kind_) {
    case Kind::Nil:
      return "nil";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Uint:
      return "uint";
    case Kind::Float:
      return "float";
    case Kind::String:
      return "string";
    case Kind::TrustedURL:
      return "TrustedURL";
    case Kind::Time:
      return "time";
    case Kind::List:
    case Kind::Map:
    case Kind::Record:
      return ops_->name;
  }
  return "?";
}

namespace detail {

std::string ShortTypeName(const char* mangled) {
  std::string name = boost::core::demangle(mangled);
  // Cutting at the last "::" would break template names: "a::Box<b::Item>" would become "Item>".
  if (name.find('<') != std::string::npos) return name;
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void ThrowArgument(std::string message) {
  throw ArgumentError(std::move(message));
}

}  // namespace detail
}  // namespace zeltra::html

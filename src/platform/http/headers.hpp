// HTTP header fields: names compare without regard to ASCII case, a name may hold
// several values, and the order of insertion is kept for writing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeltra::http {

class Headers {
 public:
  // Replaces every value of `name` with `value`.
  void Set(std::string_view name, std::string_view value);
  // Adds a value to `name`, keeping those already there.
  void Add(std::string_view name, std::string_view value);
  // The first value of `name`, or the empty text.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Del(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool EqualFold(std::string_view a, std::string_view b);

}  // namespace zeltra::http

// A fuzzed template run over data that holds fuzzed text. The data also carries a
// marked tag, "<zq ...>": wherever a value lands it is escaped, so the output holds
// a raw "<zq" only when the template's own text spells "zq". Running a set twice
// gives the same output, and an error says what went wrong.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "platform/html/template.hpp"

namespace fuzzhtml {

struct Item {
  std::uint64_t ID = 0;
  std::string Name;
  std::optional<std::int64_t> Hours;
};
BOOST_DESCRIBE_STRUCT(Item, (), (ID, Name, Hours))

struct Page {
  std::string Text;  // the fuzzed text
  std::string Tag = "<zq onload='x'>\"&</zq>";
  std::string URL = "javascript:zq()";
  std::int64_t Count = -3;
  double Ratio = 0.5;
  bool Flag = true;
  std::chrono::system_clock::time_point When;  // from the fuzzed bytes
  std::optional<std::vector<Item>> Items;
  std::map<std::string, std::string> Labels;

  std::string Join(std::string_view separator) const { return Text + std::string(separator) + Tag; }
  std::vector<Item> Some(std::int64_t n) const {
    if (n < 0 || n > 3) throw std::out_of_range("Some: n out of range");
    return std::vector<Item>(static_cast<std::size_t>(n), Item{1, Tag, 2});
  }
};
BOOST_DESCRIBE_STRUCT(Page, (),
                      (Text, Tag, URL, Count, Ratio, Flag, When, Items, Labels, Join, Some))

}  // namespace fuzzhtml

namespace {

using namespace zeltra;
using fuzz::Check;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

fuzzhtml::Page pageOf(std::string_view text) {
  fuzzhtml::Page page;
  page.Text = text;
  std::int64_t nanos = 0;
  std::memcpy(&nanos, text.data(), std::min(text.size(), sizeof nanos));
  page.When = std::chrono::system_clock::time_point(std::chrono::nanoseconds(nanos));
  page.Items = std::vector<fuzzhtml::Item>{{1, page.Tag, std::nullopt}, {2, page.Text, 18}};
  page.Labels = {{"a", page.Tag}, {page.Text, "b"}};
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the data's text, the rest the template.
  std::string_view source = fuzz::Text(data, size);
  std::string_view text = fuzz::Take(source);
  html::Set set;
  Result<void> parsed = set.Parse("page", source);
  if (!parsed) {
    Check(!parsed.error().message.empty(), "a parse error says what failed");
    return 0;
  }
  const fuzzhtml::Page page = pageOf(text);
  std::string out;
  html::StringWriter writer(out);
  Result<void> done = set.Execute(writer, "page", page);
  if (!done) Check(!done.error().message.empty(), "an execution error says what failed");

  if (lower(source).find("zq") == std::string::npos) {
    Check(lower(out).find("<zq") == std::string::npos, "a value's '<' never reaches the output raw",
          out);
  }
  std::string again;
  html::StringWriter second(again);
  Result<void> redone = set.Execute(second, "page", page);
  Check(bool(done) == bool(redone), "a template runs the same twice");
  Check(out == again, "a template writes the same twice", again);
  return 0;
}

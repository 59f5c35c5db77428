// A URL-encoded form body decoded onto a record with a field of every kind a form
// reaches. Decoding the same form twice changes nothing the second time; lists stay
// within their caps; a date-time read from a form is one the clock holds, and writes
// and reads back as the same instant; the two readers of a body agree.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "platform/forms/decode.hpp"
#include "platform/http/request.hpp"
#include "platform/json/json.hpp"

namespace fuzzforms {

using Time = std::chrono::system_clock::time_point;

// The defaulted comparisons here and in the derived structs take in every base and member, so a
// single == on two persons compares the whole tree.
struct RecordBase {
  std::uint64_t ID = 0;
  Time CreatedAt;
  std::optional<Time> DeletedAt;
  bool operator==(const RecordBase&) const = default;
};
// Boost.Describe knows only the members listed here; a member added to the struct but not to this
// list stays invisible to code that walks the description.
BOOST_DESCRIBE_STRUCT(RecordBase, (), (ID, CreatedAt, DeletedAt))

struct Group : RecordBase {
  std::string Name;
  std::uint64_t CoordinatorID = 0;
  // The nesting has to go through a vector, since a struct cannot hold itself by value.
  std::optional<std::vector<Group>> Groups;
  bool operator==(const Group&) const = default;
};
BOOST_DESCRIBE_STRUCT(Group, (RecordBase), (Name, CoordinatorID, Groups))

struct Person : RecordBase {
  bool Active = false;
  std::int64_t Hours = 0;
  // The integer members differ in range: 300 fits Hours and Port but not Tiny, 70000 fits only
  // Hours.
  std::int8_t Tiny = 0;
  std::uint16_t Port = 0;
  double Ratio = 0;
  float Weight = 0;
  std::optional<std::int64_t> Maybe;
  Group Main;
  std::optional<Group> Extra;
  std::optional<std::vector<Group>> Classes;
  std::vector<std::string> Tags;
  std::vector<std::int64_t> Numbers;
  std::vector<Time> Dates;
  bool operator==(const Person&) const = default;
};
BOOST_DESCRIBE_STRUCT(Person, (RecordBase),
                      (Active, Hours, Tiny, Port, Ratio, Weight, Maybe, Main, Extra, Classes, Tags,
                       Numbers, Dates))

}  // namespace fuzzforms

// This specialization has to come before the first use of FormNames for Group, or the program is
// ill-formed.
template <>
struct zeltra::forms::FormNames<fuzzforms::Group> {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CoordinatorID", "coordinator_id"}};
};

namespace {

using namespace zeltra;
using fuzz::Check;
using fuzzforms::Group;
using fuzzforms::Person;
using fuzzforms::Time;

// The default time point counts as unset and is skipped, so a date-time equal to the clock's epoch
// goes unchecked too.
void checkTime(Time t) {
  if (t == Time{}) return;
  std::string text = json::FormatTime(t);
  auto back = forms::ParseRFC3339(text);
  Check(back.has_value(), "a decoded date-time writes as RFC 3339 that reads back", text);
  Check(*back == t, "a decoded date-time reads back as the same instant", text);
}

void checkRecordBase(const fuzzforms::RecordBase& r) {
  checkTime(r.CreatedAt);
  if (r.DeletedAt) checkTime(*r.DeletedAt);
}

// Counts the groups below `groups`, checking each.
std::size_t checkGroups(const std::optional<std::vector<Group>>& groups) {
  if (!groups) return 0;
  // Indexes start at 0, so a highest index of n allows n + 1 elements.
  Check(groups->size() <= forms::kMaxListIndex + 1, "a list grows no further than its index cap");
  std::size_t count = groups->size();
  for (const Group& g : *groups) {
    checkRecordBase(g);
    // Nested groups add to the total: two groups, one of them holding three more, count as 5.
    count += checkGroups(g.Groups);
  }
  return count;
}

void checkNumbers(std::string_view text) {
  if (auto i = forms::Convert<std::int64_t>(text)) {
    // Both sides are optionals, so a second conversion that fails compares unequal and is caught
    // as well.
    Check(forms::Convert<std::int64_t>(std::to_string(*i)) == i, "an integer reads back");
  }
  if (auto d = forms::Convert<double>(text)) Check(std::isfinite(*d), "a number is finite");
  // Float is tried apart from double because 1e39 is finite as a double but lies beyond the
  // largest float.
  if (auto f = forms::Convert<float>(text)) Check(std::isfinite(*f), "a number is finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  checkNumbers(text);
  if (auto t = forms::ParseRFC3339(text)) checkTime(*t);

  http::Request request;
  request.method = "POST";
  request.header.Set("Content-Type", "application/x-www-form-urlencoded");
  request.body = text;
  std::optional<http::Values> posted = request.PostForm();
  if (!posted) return 0;
  for (const auto& [name, values] : *posted) {
    Check(!values.empty(), "a posted name has a value");
    // Taking front() relies on the check above, since an empty list has no first value.
    Check(request.FormValue(name) == values.front(), "FormValue gives a name's first value", name);
  }

  Person person;
  Result<void> first = forms::Decode(person, *posted);
  // An error does not end the run: whatever the decoding left in the record must still pass the
  // checks below.
  if (!first) Check(!first.error().message.empty(), "a decoding error says what failed");
  checkRecordBase(person);
  checkRecordBase(person.Main);
  if (person.Extra) checkRecordBase(*person.Extra);
  for (Time t : person.Dates) checkTime(t);
  // Main and Extra are not list elements, so only the groups below them count.
  std::size_t groups = checkGroups(person.Classes) + checkGroups(person.Main.Groups) +
                       (person.Extra ? checkGroups(person.Extra->Groups) : 0);
  Check(groups <= forms::kMaxGrownElements, "one decoding adds no more than the element cap");

  Person again = person;
  (void)forms::Decode(again, *posted);  // its errors are the first decoding's
  // Lists that grew again on the second pass would fail here. So would a NaN in Ratio or Weight,
  // which is unequal even to itself.
  Check(again == person, "decoding the same form twice changes nothing the second time");
  return 0;
}
